// Drives the real host under WebKitWebDriver: one driver process per suite, one app
// session per case, each with its own user directories so sessions never share state.
import { spawn, type ChildProcess } from "node:child_process";
import { mkdtempSync, readdirSync, readlinkSync, rmSync } from "node:fs";
import { createServer, connect } from "node:net";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { remote } from "webdriverio";
import { startDevbox, type Devbox } from "@orvanta/devbox";

export const hostBinary = resolve(
  process.env.ORVANTA_HOST ?? join(import.meta.dirname, "../../host/build-test/orvanta"),
);

/** The demo build's account server: the interface has it built in. */
export const DEMO_AUTH_PORT = 3002;

/**
 * devbox with its account server at the address built into the interface, so the page can sign in.
 * `make test-e2e` runs the suite in a private network namespace, where that port is always free.
 */
export async function startDemoDevbox(): Promise<Devbox> {
  try {
    return await startDevbox({ fast: true, boxPort: 0, authPort: DEMO_AUTH_PORT });
  } catch (error) {
    throw new Error(
      `The account server cannot listen on port ${DEMO_AUTH_PORT}, which the interface has built in; ` +
        `run the desktop suite through \`make test-e2e\` (a private network namespace) or free the port`,
      { cause: error },
    );
  }
}

export async function freePort(): Promise<number> {
  return new Promise((done, fail) => {
    const server = createServer();
    server.unref();
    server.on("error", fail);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => done(typeof address === "object" && address ? address.port : 0));
    });
  });
}

async function waitForPort(port: number, deadlineMs: number): Promise<void> {
  const until = Date.now() + deadlineMs;
  while (Date.now() < until) {
    const open = await new Promise<boolean>((done) => {
      const socket = connect(port, "127.0.0.1");
      socket.once("connect", () => {
        socket.destroy();
        done(true);
      });
      socket.once("error", () => done(false));
    });
    if (open) return;
    await new Promise((r) => setTimeout(r, 100));
  }
  throw new Error(`nothing listens on port ${port} after ${deadlineMs} ms`);
}

export interface Driver {
  port: number;
  home: string;
  /** Everything the driver and the hosts it launched wrote so far (it is passed on as well). */
  output(): string;
  stop(): Promise<void>;
}

/** Starts WebKitWebDriver with private user directories for the host it launches. */
export async function startDriver(extraEnv: Record<string, string> = {}): Promise<Driver> {
  const port = await freePort();
  const home = mkdtempSync(join(tmpdir(), "orvanta-desktop-"));
  const runtime = join(home, "run");
  const child: ChildProcess = spawn("WebKitWebDriver", [`--port=${port}`], {
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      ...process.env,
      HOME: home,
      XDG_DATA_HOME: join(home, "data"),
      XDG_CONFIG_HOME: join(home, "config"),
      XDG_CACHE_HOME: join(home, "cache"),
      XDG_RUNTIME_DIR: runtime,
      ORVANTA_BLE: "simulated",
      ...extraEnv,
    },
  });
  let output = "";
  child.stdout?.on("data", (chunk: Buffer) => {
    output += chunk.toString();
    process.stdout.write(chunk);
  });
  child.stderr?.on("data", (chunk: Buffer) => {
    output += chunk.toString();
    process.stderr.write(chunk);
  });
  await import("node:fs").then((fs) => fs.mkdirSync(runtime, { mode: 0o700, recursive: true }));
  await waitForPort(port, 15_000);
  return {
    port,
    home,
    output: () => output,
    async stop() {
      const exited = new Promise((r) => child.once("exit", r));
      child.kill("SIGTERM");
      await Promise.race([exited, new Promise((r) => setTimeout(r, 5_000))]);
      // The web processes may still be flushing caches into the directory for a moment.
      try {
        rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 200 });
      } catch (error) {
        console.warn(`could not remove ${home}: ${String(error)}`);
      }
    },
  };
}

export type App = WebdriverIO.Browser;

/** Launches the host through the driver and waits for the interface's root to render. */
export async function launchApp(driver: Driver, args: string[] = []): Promise<App> {
  const app = await remote({
    hostname: "127.0.0.1",
    port: driver.port,
    logLevel: "error",
    connectionRetryCount: 0,
    capabilities: {
      "webkitgtk:browserOptions": { binary: hostBinary, args: ["--automation", ...args] },
    } as WebdriverIO.Capabilities,
  });
  await app.waitUntil(
    async () => (await app.execute(() => document.querySelector("#root")?.childElementCount ?? 0)) > 0,
    {
      timeout: 30_000,
      timeoutMsg: "the interface did not render",
    },
  );
  return app;
}

/** A user of devbox's account server: its sign-in token and the launch link that carries it. */
export async function demoUser(devbox: Devbox, name: string, email: string): Promise<{ token: string; link: string }> {
  const reply = await fetch(`${devbox.authUrl}/dev/token`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ name, email }),
    signal: AbortSignal.timeout(10_000),
  });
  return (await reply.json()) as { token: string; link: string };
}

/** Launches the host with a sign-in link, waits until it took the token, and opens `path` on the box. */
export async function launchSignedIn(driver: Driver, devbox: Devbox, link: string, path: string): Promise<App> {
  const app = await launchApp(driver, [link]);
  await app.waitUntil(async () => (await app.execute(() => localStorage.getItem("jwt"))) !== null, {
    timeout: 30_000,
    timeoutMsg: "the launch link's token was not taken",
  });
  await app.execute((address: string) => localStorage.setItem("boxAddress", address), devbox.boxUrl);
  await app.execute((to: string) => location.assign(to), path);
  return app;
}

/** Calls a host command from the page and reports its outcome without throwing. */
export async function invokeFromPage(
  app: App,
  cmd: string,
  args: Record<string, unknown> = {},
): Promise<{ ok: true; value: unknown } | { ok: false; error: string }> {
  // The outcome travels as JSON text: WebKit's automation treats a returned object with
  // an `error` member as a failed script.
  const outcome = await app.executeAsync(
    (command: string, commandArgs: Record<string, unknown>, done: (r: string) => void) => {
      const ipc = (window as unknown as { __orvanta_ipc?: { invoke(c: string, a: unknown): Promise<unknown> } })
        .__orvanta_ipc;
      if (!ipc) return done(JSON.stringify({ ok: false, error: "no host bridge in the page" }));
      ipc.invoke(command, commandArgs).then(
        (value) => done(JSON.stringify({ ok: true, value })),
        (error: unknown) =>
          done(JSON.stringify({ ok: false, error: error instanceof Error ? error.message : String(error) })),
      );
    },
    cmd,
    args,
  );
  return JSON.parse(String(outcome));
}

/** The process of the host the driver started, found by its executable. */
export function hostPid(): number {
  const pids = readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .map(Number)
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`) === hostBinary;
      } catch {
        return false;
      }
    });
  if (pids.length !== 1) throw new Error(`expected one host process, found ${pids.length}`);
  return pids[0];
}
