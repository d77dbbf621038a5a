import { act, fireEvent, render, screen } from "@testing-library/react";
import { useMemo, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import type { CallClient } from "@/core/api/call-client";
import { BoxAddressProvider, useBoxAddress } from "@/core/box/BoxAddressContext";
import { ConnectionCard, HealthCheckGate } from "./HealthCheckGate";
import { HealthCheckProvider, useHealthCheck } from "./HealthCheckProvider";

type Probe = (init: RequestInit | undefined) => Promise<Response>;

const healthy: Probe = async () =>
  new Response(
    JSON.stringify({ services: { database: "ok", model_relay: "not_configured" }, server: { name: "box" } }),
    { status: 200 },
  );
const unreachable: Probe = async () => {
  throw new TypeError("Failed to fetch");
};
/** Answers only by giving up when the probe aborts. */
const slow: Probe = (init) =>
  new Promise((_resolve, reject) => init?.signal?.addEventListener("abort", () => reject(init.signal?.reason)));
/** Holds the connection and drops it just before the probe would give up on it. */
const dropsLate: Probe = (init) =>
  new Promise((_resolve, reject) => {
    const timer = setTimeout(() => reject(new TypeError("Failed to fetch")), 4990);
    init?.signal?.addEventListener("abort", () => {
      clearTimeout(timer);
      reject(init.signal?.reason);
    });
  });
/** Never answers, not even to an abort: only the card's own timer can move on. */
const silent: Probe = () => new Promise<Response>(() => undefined);

let probes: string[];
let answerFor: (url: string) => Probe;
let reported: unknown[];
let reportFails: boolean;

const client: CallClient = {
  query: async () => null,
  mutation: async (path, input) => {
    if (path === "auth.user.updateboxAdress") reported.push(input);
    if (reportFails) throw new Error("UNAUTHORIZED");
    return null;
  },
};

function Harness({ initialAddress }: { initialAddress: string }) {
  const [boxAddress, setBoxAddress] = useState(initialAddress);
  const value = useMemo(() => ({ boxAddress, setBoxAddress }), [boxAddress]);
  return (
    <CallClientProvider boxAddress={boxAddress} createClient={() => client}>
      <BoxAddressProvider value={value}>
        <HealthCheckProvider>
          <HealthCheckGate>
            <p>the application</p>
          </HealthCheckGate>
        </HealthCheckProvider>
      </BoxAddressProvider>
    </CallClientProvider>
  );
}

function renderGate(initialAddress = "http://box.test") {
  render(<Harness initialAddress={initialAddress} />);
}

/** Time passes in one step; the renders it causes are flushed afterwards. */
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));
const flush = () => advance(0);

const text = () => document.body.textContent ?? "";
const heading = () => screen.getByRole("heading").textContent;
const application = () => screen.queryByText("the application");

beforeEach(() => {
  vi.useFakeTimers();
  probes = [];
  reported = [];
  reportFails = false;
  answerFor = () => healthy;
  vi.stubGlobal(
    "fetch",
    vi.fn((url: string, init?: RequestInit) => {
      probes.push(url);
      return answerFor(url)(init);
    }),
  );
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("the health gate", () => {
  it("opens on a healthy box and tells the account server the address, whatever it answers", async () => {
    reportFails = true;
    renderGate();
    await flush();
    expect(application()).toBeTruthy();
    expect(probes).toEqual(["http://box.test/health"]);
    expect(reported).toEqual(["http://box.test"]);
  });

  it("retries an unreachable box 3 times, 5 seconds apart, then waits for the user", async () => {
    answerFor = () => unreachable;
    renderGate();
    await flush();
    expect(probes).toHaveLength(1);
    expect(heading()).toBe("Connessione in corso...");
    expect(text()).toContain("Il server non risponde o l'indirizzo non è corretto.");

    await advance(4999);
    expect(probes).toHaveLength(1);
    await advance(1);
    expect(probes).toHaveLength(2);
    // The second failure brings the address form.
    expect(heading()).toBe("Configura la connessione");

    await advance(5000);
    await advance(5000);
    expect(probes).toHaveLength(4);
    await advance(60_000);
    expect(probes).toHaveLength(4);
    expect(application()).toBeNull();
  });

  it("counts the attempts while it waits", () => {
    render(
      <ConnectionCard
        showForm={false}
        healthStatus="loading"
        boxAddress="http://box.test"
        failed={[]}
        failureCount={1}
        typed=""
        onTypedChange={() => undefined}
        connecting={false}
        onConnect={() => undefined}
      />,
    );
    expect(heading()).toBe("Connessione in corso...");
    expect(text()).toContain("Secondo tentativo di connessione...");
    expect(text()).toContain("Tentativo 1 di 3");
    expect(screen.getByText("http://box.test").className).toContain("font-mono");
  });

  it.each([
    ["holds the probe open", slow],
    ["drops the connection just before the probe gives up", dropsLate],
  ])("keeps the form from 5 seconds on while a box that %s is retried", async (_case, probe) => {
    answerFor = () => probe;
    renderGate();
    await flush();
    await advance(4999);
    expect(heading()).toBe("Connessione in corso...");
    await advance(1);
    expect(heading()).toBe("Configura la connessione");
    // Each probe gives up after 5 s, the next starts 5 s later: the form stays through them all.
    for (let second = 6; second <= 40; second += 1) {
      await advance(1000);
      expect(heading()).toBe("Configura la connessione");
      expect(screen.getByRole("textbox")).toBeTruthy();
    }
    expect(probes).toHaveLength(4);
  });

  it("offers the address form after 5 seconds of waiting, even before any probe has failed", async () => {
    answerFor = () => silent;
    renderGate();
    await flush();
    expect(text()).toContain("Tentativo di connessione al server...");
    expect(text()).not.toContain("Tentativo 1 di 3");
    await advance(4999);
    expect(heading()).toBe("Connessione in corso...");
    await advance(1);
    expect(heading()).toBe("Configura la connessione");
    expect(screen.getByRole("textbox")).toBeTruthy();
  });

  it("lists the services that report an error", async () => {
    answerFor = () => async () =>
      new Response(
        JSON.stringify({ services: { database: "ok", vector_store: "error", graphrag: "error", docker: "starting" } }),
      );
    renderGate();
    await flush();
    expect(text()).toContain("Impossibile connettersi a: http://box.test");
    expect(text()).toContain("Servizi non disponibili: vector_store, graphrag");
    expect(application()).toBeNull();
  });

  it("asks for an address at once when there is none", async () => {
    renderGate("");
    await flush();
    expect(heading()).toBe("Configura la connessione");
    expect(text()).toContain("Nessun indirizzo server configurato.");
    expect(probes).toEqual([]);
  });

  it("connects by hand to a typed address, stores it and opens", async () => {
    answerFor = (url) => (url.startsWith("http://10.1.2.3:3001") ? healthy : unreachable);
    renderGate();
    await flush();
    await advance(5000);
    const field = screen.getByRole("textbox");
    expect(screen.getByRole("button", { name: "Connetti" }).hasAttribute("disabled")).toBe(true);

    fireEvent.change(field, { target: { value: " 10.1.2.3:3001 " } });
    fireEvent.submit(field.closest("form")!);
    expect(screen.getByRole("button", { name: "Connessione..." }).hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("textbox").hasAttribute("disabled")).toBe(true);

    await flush();
    expect(application()).toBeTruthy();
    expect(probes).toContain("http://10.1.2.3:3001/health");
    expect(localStorage.getItem("boxAddress")).toBe("http://10.1.2.3:3001");
    expect(reported).toContain("http://10.1.2.3:3001");
  });

  it("shows the form again when the typed address does not answer", async () => {
    answerFor = () => unreachable;
    renderGate();
    await flush();
    await advance(5000);
    fireEvent.change(screen.getByRole("textbox"), { target: { value: "https://elsewhere.test" } });
    fireEvent.click(screen.getByRole("button", { name: "Connetti" }));
    await flush();
    expect(probes).toContain("https://elsewhere.test/health");
    expect(heading()).toBe("Configura la connessione");
    expect(text()).toContain("Impossibile connettersi a: https://elsewhere.test");
  });
});

describe("the accessors", () => {
  it.each([
    ["useHealthCheck", useHealthCheck, "useHealthCheck must be used within a HealthCheckProvider"],
    ["useBoxAddress", useBoxAddress, "useBoxAddress must be used within a BoxAddressProvider"],
  ])("%s fails outside its provider", (_name, accessor, message) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Reader() {
      accessor();
      return null;
    }
    expect(() => render(<Reader />)).toThrow(message);
  });
});
