// The host under strain: update work that never ends, a reload followed by a second launch,
// and closing the window while the network hangs.
import { spawn } from "node:child_process";
import { existsSync, mkdtempSync, readdirSync, rmSync } from "node:fs";
import { createServer, type Server, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { hostBinary, hostPid, invokeFromPage, launchApp, startDriver, type App, type Driver } from "./harness";
import { SigningKey } from "./update-server";

/** A server that accepts connections and never answers: an update server that hangs. */
async function startSilentServer(): Promise<{ endpoint: string; close(): Promise<void> }> {
  const sockets = new Set<Socket>();
  const server: Server = createServer((socket) => {
    sockets.add(socket);
    socket.on("close", () => sockets.delete(socket));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as { port: number };
  return {
    endpoint: `http://127.0.0.1:${port}/update/{{target}}/{{arch}}/latest.json`,
    close: () =>
      new Promise<void>((done) => {
        for (const socket of sockets) socket.destroy();
        server.close(() => done());
      }),
  };
}

/** Starts a command in the page without waiting for its answer. */
const startInPage = (app: App, cmd: string) =>
  app.execute((command: string) => {
    const ipc = (window as unknown as { __orvanta_ipc: { invoke(c: string, a: unknown): Promise<unknown> } })
      .__orvanta_ipc;
    ipc.invoke(command, {}).catch(() => {});
  }, cmd);

describe("the host under strain", () => {
  let silent: Awaited<ReturnType<typeof startSilentServer>>;
  let driver: Driver;
  let app: App | undefined;
  let work: string;

  beforeAll(async () => {
    work = mkdtempSync(join(tmpdir(), "orvanta-strain-"));
    silent = await startSilentServer();
    driver = await startDriver({
      ORVANTA_UPDATE_ENDPOINT: silent.endpoint,
      ORVANTA_UPDATE_PUBKEY: new SigningKey(join(work, "keys")).publicKey(),
      // AddressSanitizer reports go to files, so the test can look for them.
      ASAN_OPTIONS: `detect_leaks=0:log_path=${join(work, "asan")}`,
    });
    app = await launchApp(driver);
  }, 120_000);

  afterAll(async () => {
    await app?.deleteSession().catch(() => {});
    await driver?.stop();
    await silent?.close();
    if (work) rmSync(work, { recursive: true, force: true });
  });

  it("answers short commands while update checks hang", async () => {
    for (let i = 0; i < 4; i++) await startInPage(app!, "check_for_updates");
    expect(await invokeFromPage(app!, "ble_check_permissions")).toEqual({ ok: true, value: true });
  });

  it("refuses a message nested 10,000 deep, stays up and answers the next command", async () => {
    const refused = await app!.executeAsync((done: (r: string) => void) => {
      const ipc = (window as unknown as { __orvanta_ipc: { invoke(c: string, a: unknown): Promise<unknown> } })
        .__orvanta_ipc;
      let deep: unknown = [];
      for (let i = 0; i < 10_000; i++) deep = [deep];
      ipc.invoke("greet", { name: deep }).then(
        () => done("answered"),
        (error: unknown) => done(`refused: ${error instanceof Error ? error.message : String(error)}`),
      );
    });
    expect(refused).toMatch(/^refused: /);
    expect(await invokeFromPage(app!, "greet", { name: "Ada" })).toEqual({
      ok: true,
      value: "Hello, Ada! Orvanta is ready.",
    });
    expect(driver.output()).toContain(
      "Refused a message from the page: command message over a limit: nested deeper than 64 levels",
    );
  });

  it("after a reload, a second launch's link arrives exactly once", async () => {
    // The page's own listener before the reload, on the channel id the first registration gets.
    const listen = () =>
      app!.executeAsync((done: (id: number) => void) => {
        const w = window as unknown as {
          __orvanta_ipc: { invoke(c: string, a: unknown): Promise<unknown>; register(f: (m: unknown) => void): number };
          __links?: unknown[];
        };
        w.__links = [];
        const id = w.__orvanta_ipc.register((message) => w.__links!.push(message));
        void w.__orvanta_ipc
          .invoke("event_listen", { event: "deep-link", handler: { __orvantaChannel: id } })
          .then(() => done(id));
      });
    const before = await listen();
    await app!.refresh();
    await app!.waitUntil(
      async () => (await app!.execute(() => document.querySelector("#root")?.childElementCount ?? 0)) > 0,
      {
        timeout: 30_000,
      },
    );
    // Take callback ids up to the one the old listener named, so a stale delivery would land here too.
    await app!.execute((upTo: number) => {
      const w = window as unknown as {
        __orvanta_ipc: { register(f: (m: unknown) => void): number };
        __stale?: unknown[];
      };
      w.__stale = [];
      for (let id = 0; id < upTo;) id = w.__orvanta_ipc.register((message) => w.__stale!.push(message));
    }, before);
    await listen();

    const link = "orvanta://auth/callback?token=reload-test";
    const second = spawn(hostBinary, [link], {
      stdio: "ignore",
      env: {
        ...process.env,
        HOME: driver.home,
        XDG_DATA_HOME: join(driver.home, "data"),
        XDG_CONFIG_HOME: join(driver.home, "config"),
        XDG_CACHE_HOME: join(driver.home, "cache"),
        XDG_RUNTIME_DIR: join(driver.home, "run"),
        ORVANTA_BLE: "simulated",
      },
    });
    const code = await new Promise<number | null>((done) => second.on("close", done));
    expect(code).toBe(0);
    await app!.waitUntil(
      async () => (await app!.execute(() => (window as unknown as { __links: unknown[] }).__links.length)) > 0,
      {
        timeout: 30_000,
        timeoutMsg: "the link did not arrive",
      },
    );
    // The event's delivery and any stale one are sent together: after a round trip, all have arrived.
    await invokeFromPage(app!, "app_version");
    const seen = await app!.execute(() => {
      const w = window as unknown as { __links: { payload: unknown }[]; __stale: unknown[] };
      return { links: w.__links.map((m) => m.payload), stale: w.__stale.length };
    });
    expect(seen).toEqual({ links: [link], stale: 0 });
  });

  it("ends promptly and cleanly when the window closes during a hanging update check", async () => {
    const pid = hostPid();
    await startInPage(app!, "check_for_updates");
    await startInPage(app!, "install_update");
    await app!.closeWindow().catch(() => {});
    const until = Date.now() + 20_000;
    while (existsSync(`/proc/${pid}`) && Date.now() < until) await new Promise((r) => setTimeout(r, 100));
    expect(existsSync(`/proc/${pid}`), "the host still runs 20 s after its window closed").toBe(false);
    const reports = readdirSync(work).filter((name) => name.startsWith("asan"));
    expect(reports).toEqual([]);
    app = undefined;
  });
});
