import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { endpoints } from "@/core/config";
import { DeepLinkContext } from "@/core/token/deep-link-context";
import { Login } from "./Login";
import { installScriptedHost, type ScriptedHost } from "./testing/scripted-host";

let host: ScriptedHost | undefined;
let stored: (string | null)[];

function renderLogin() {
  stored = [];
  render(
    <DeepLinkContext.Provider
      value={{
        token: null,
        setToken: (token) => stored.push(token),
        registerLinkGate: () => () => undefined,
        linkWaiting: false,
        settleLink: () => undefined,
      }}
    >
      <Login />
    </DeepLinkContext.Provider>,
  );
}

const button = (name: string) => screen.getByRole("button", { name });
const tokenField = () => screen.getByPlaceholderText("Incolla il tuo token di autorizzazione qui");

/** Lets the host's answer to `open_url` arrive. */
const settle = () => act(async () => {});
/** Seconds pass one by one, each step rendered before the next. */
async function advanceSeconds(seconds: number) {
  for (let i = 0; i < seconds; i++) await act(async () => void (await vi.advanceTimersByTimeAsync(1000)));
}

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
  host?.uninstall();
  host = undefined;
});

describe("the sign-in screen", () => {
  it("shows the welcome, the three features and the way to sign in", () => {
    renderLogin();
    expect(screen.getByRole("heading", { name: "Benvenuto su Orvanta" })).toBeTruthy();
    expect(screen.getByText("Il tuo assistente intelligente e sicuro")).toBeTruthy();
    for (const title of ["GDPR by Design", "AI Generativa Locale", "Plug and Play"]) {
      expect(screen.getByRole("heading", { name: title })).toBeTruthy();
    }
    expect(screen.getByText("Si aprirà nel tuo browser per l'autenticazione")).toBeTruthy();
    expect(document.querySelector("video")?.textContent).toBe("Your browser does not support the video tag.");
  });

  it("opens the account server in the browser, counts down 5 seconds, then offers the token form", async () => {
    host = installScriptedHost({ open_url: () => null });
    renderLogin();
    fireEvent.click(button("Accedi gratis"));
    await settle();
    expect(host.invoked.find((c) => c.cmd === "open_url")?.args).toEqual({ url: endpoints.authServerUrl });
    expect(screen.getByText("Creazione account tramite browser web")).toBeTruthy();
    expect(screen.getByText("Attendi il reindirizzamento (5s)")).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Accedi gratis" })).toBeNull();

    await advanceSeconds(4);
    expect(screen.getByText("Attendi il reindirizzamento (1s)")).toBeTruthy();
    expect(screen.queryByRole("form")).toBeNull();

    await advanceSeconds(1);
    expect(screen.queryByText("Creazione account tramite browser web")).toBeNull();
    expect(screen.getByRole("form", { name: "Inserisci token di autorizzazione" })).toBeTruthy();
    expect(screen.queryByRole("button", { name: "Accedi gratis" })).toBeNull();
  });

  it("offers the token form at once from the waiting state", async () => {
    host = installScriptedHost({ open_url: () => null });
    renderLogin();
    fireEvent.click(button("Accedi gratis"));
    await settle();
    fireEvent.click(button("Inserisci token di autorizzazione per accedere"));
    expect(screen.getByRole("form", { name: "Inserisci token di autorizzazione" })).toBeTruthy();
  });

  it("says so when the browser cannot be opened, and the message can be closed", async () => {
    renderLogin(); // no host: the command rejects
    fireEvent.click(button("Accedi gratis"));
    await settle();
    expect(screen.getByRole("alert").textContent).toContain("Erro ao abrir o navegador. Tente novamente.");
    expect(button("Accedi gratis")).toBeTruthy();
    fireEvent.click(button("Chiudi"));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("copies the account server's address", async () => {
    const writeText = vi.fn(async (_text: string) => undefined);
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    renderLogin();
    fireEvent.click(button("Il browser non si è aperto?"));
    fireEvent.click(button("copia l'URL"));
    fireEvent.click(button("apri manualmente il link"));
    expect(writeText.mock.calls).toEqual([[endpoints.authServerUrl], [endpoints.authServerUrl]]);
    vi.unstubAllGlobals();
  });
});

describe("the token form", () => {
  it("signs in with the pasted token, without the blanks around it", () => {
    renderLogin();
    fireEvent.click(button("Il browser non si è aperto?"));
    expect(screen.queryByRole("button", { name: "Accedi gratis" })).toBeNull();

    fireEvent.change(tokenField(), { target: { value: "   " } });
    expect(button("Accedi").hasAttribute("disabled")).toBe(true);

    fireEvent.change(tokenField(), { target: { value: "  eyJ.token.sig \n" } });
    fireEvent.click(button("Accedi"));
    expect(stored).toEqual(["eyJ.token.sig"]);
    expect(screen.queryByRole("form")).toBeNull();
    expect(button("Accedi gratis")).toBeTruthy();
  });

  it("is closed and emptied by Annulla", () => {
    renderLogin();
    fireEvent.click(button("Il browser non si è aperto?"));
    fireEvent.change(tokenField(), { target: { value: "half-pasted" } });
    fireEvent.click(button("Annulla"));
    expect(screen.queryByRole("form")).toBeNull();
    fireEvent.click(button("Il browser non si è aperto?"));
    expect((tokenField() as HTMLInputElement).value).toBe("");
    expect(stored).toEqual([]);
  });
});
