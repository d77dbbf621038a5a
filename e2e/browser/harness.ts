// Browser end-to-end harness: the built interface served on loopback (with the SPA fallback),
// devbox as the box and the account server, Chromium driven by playwright-core, and a scripted
// desktop host installed in every page before the interface loads.
//
// The interface is built once per state of ui/ (into e2e/.build) with placeholder addresses for
// the account server and the box's default network name; the static server writes each suite's
// devbox addresses in their place, so one build serves every suite and devbox keeps its free ports.

import { spawn } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, mkdirSync, readdirSync, readFileSync, renameSync, rmSync, statSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { extname, join, normalize, relative, resolve, sep } from "node:path";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { startDevbox, type Devbox, type DevboxOptions } from "@orvanta/devbox";

const repo = resolve(import.meta.dirname, "../..");
const uiDir = join(repo, "ui");
const buildRoot = join(repo, "e2e/.build");
export const screenshotDir = join(buildRoot, "screenshots");

/** Placeholders built into the bundle; replaced per suite by the static server. */
const AUTH_PLACEHOLDER = "http://account.e2e-placeholder.invalid";
const BOX_NAME_PLACEHOLDER = "box.e2e-placeholder.invalid";

export const CHROMIUM_FLAGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
  "--no-first-run",
];

// ---- building the interface ----

function sourceFiles(dir: string, out: string[] = []): string[] {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    if (entry.name === "node_modules" || entry.name === "dist" || entry.name.startsWith(".")) continue;
    const path = join(dir, entry.name);
    if (entry.isDirectory()) sourceFiles(path, out);
    else if (!/\.test\.tsx?$/.test(entry.name)) out.push(path);
  }
  return out;
}

/** Everything the bundle is made from: the interface's sources and assets, and the lock file. */
function uiFingerprint(): string {
  const hash = createHash("sha256");
  hash.update(`${AUTH_PLACEHOLDER}\n${BOX_NAME_PLACEHOLDER}\nproduction\nlegal\n`);
  for (const file of [...sourceFiles(uiDir).sort(), join(repo, "package-lock.json")]) {
    hash.update(relative(repo, file));
    hash.update(readFileSync(file));
  }
  return hash.digest("hex");
}

function run(command: string, args: string[], cwd: string, env: NodeJS.ProcessEnv, deadlineMs: number): Promise<void> {
  return new Promise((done, fail) => {
    const child = spawn(command, args, { cwd, env, stdio: ["ignore", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    const timer = setTimeout(() => child.kill("SIGKILL"), deadlineMs);
    child.on("error", fail);
    child.on("close", (code, signal) => {
      clearTimeout(timer);
      if (code === 0) done();
      else fail(new Error(`${command} ${args.join(" ")} ended with ${signal ?? code}:\n${output.slice(-4000)}`));
    });
  });
}

let building: Promise<string> | undefined;

/** Builds of other sources, left by earlier runs; kept an hour in case another run still serves one. */
function removeStaleBuilds(keep: string): void {
  const hourAgo = Date.now() - 3_600_000;
  for (const entry of readdirSync(buildRoot, { withFileTypes: true })) {
    const path = join(buildRoot, entry.name);
    if (!entry.isDirectory() || !entry.name.startsWith("ui-") || path === keep) continue;
    if (statSync(path).mtimeMs < hourAgo) rmSync(path, { recursive: true, force: true });
  }
}

/**
 * The built interface, one directory per state of the sources: built now unless a build of the
 * same sources exists. A finished build is never changed, so parallel runs can share it.
 */
export function builtInterface(): Promise<string> {
  building ??= (async () => {
    const target = join(buildRoot, `ui-${uiFingerprint().slice(0, 16)}`);
    if (existsSync(join(target, "index.html"))) return target;
    mkdirSync(buildRoot, { recursive: true });
    const staging = join(buildRoot, `staging-${process.pid}`);
    rmSync(staging, { recursive: true, force: true });
    await run(
      "npx",
      ["vite", "build", "--outDir", staging, "--emptyOutDir", "--logLevel", "warn"],
      uiDir,
      // The bundle that ships: Vitest sets NODE_ENV=test, which would give React's development build
      // (StrictMode running every effect twice, each card opening two connections).
      {
        ...process.env,
        NODE_ENV: "production",
        ORVANTA_AUTH_SERVER_URL: AUTH_PLACEHOLDER,
        ORVANTA_BOX_NETWORK_NAME: BOX_NAME_PLACEHOLDER,
        // devbox's legal pages, under the account server's address.
        ORVANTA_LEGAL_URL: `${AUTH_PLACEHOLDER}/legal`,
      },
      240_000,
    );
    try {
      renameSync(staging, target);
    } catch (error) {
      // Another run finished the same build first.
      rmSync(staging, { recursive: true, force: true });
      if (!existsSync(join(target, "index.html"))) throw error;
    }
    removeStaleBuilds(target);
    return target;
  })();
  return building;
}

// ---- serving it ----

export const contentTypes: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".json": "application/json",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".woff": "font/woff",
  ".woff2": "font/woff2",
  ".webm": "video/webm",
};

export interface StaticSite {
  url: string;
  close(): Promise<void>;
}

/** Serves the built interface; unknown paths answer the entry document, as the host's asset store does. */
export async function serveInterface(
  root: string,
  settings: { authServerUrl: string; boxNetworkName: string },
): Promise<StaticSite> {
  const server: Server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://site").pathname);
    let file = normalize(join(root, path));
    if (!file.startsWith(root + sep) || !existsSync(file) || statSync(file).isDirectory())
      file = join(root, "index.html");
    const type = contentTypes[extname(file)] ?? "application/octet-stream";
    let body: Buffer | string = readFileSync(file);
    if (type.startsWith("text/")) {
      body = body
        .toString("utf8")
        .replaceAll(AUTH_PLACEHOLDER, settings.authServerUrl)
        .replaceAll(BOX_NAME_PLACEHOLDER, settings.boxNetworkName);
    }
    res.writeHead(200, { "content-type": type, "cache-control": "no-store" });
    res.end(body);
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return {
    url: `http://127.0.0.1:${(server.address() as AddressInfo).port}`,
    close: () =>
      new Promise<void>((done) => {
        server.close(() => done());
        server.closeAllConnections();
      }),
  };
}

// ---- the scripted host ----

export interface ScriptedHostConfig {
  /** What `get_initial_deep_link` answers. */
  initialLink: string | null;
}

export interface ScriptedHostWindow {
  __scriptedHost: {
    invoked: { cmd: string; args: Record<string, unknown> }[];
    emit(event: string, payload: unknown): void;
    listenerCount(event: string): number;
  };
}

/** Runs in the page before any of its scripts: the bridge the desktop host would inject. */
function installScriptedHost(config: ScriptedHostConfig): void {
  const channels = new Map<number, (message: unknown) => void>();
  let listeners: { event: string; id: number; channel: number }[] = [];
  let nextChannel = 1;
  let nextListener = 1;
  const invoked: { cmd: string; args: Record<string, unknown> }[] = [];
  const answers: Record<string, (args: Record<string, unknown>) => unknown> = {
    get_initial_deep_link: () => config.initialLink,
    open_url: () => null,
    app_version: () => "2.1.0",
    event_listen: (args) => {
      const id = nextListener++;
      listeners.push({
        event: String(args.event),
        id,
        channel: (args.handler as { __orvantaChannel: number }).__orvantaChannel,
      });
      return id;
    },
    event_unlisten: (args) => {
      listeners = listeners.filter((l) => !(l.id === args.eventId && l.event === args.event));
      return null;
    },
  };
  Object.defineProperty(window, "__orvanta_ipc", {
    value: Object.freeze({
      invoke: async (cmd: string, args: Record<string, unknown>) => {
        invoked.push({ cmd, args });
        const answer = answers[cmd];
        if (!answer) throw new Error(`Command ${cmd} not found`);
        return answer(args ?? {});
      },
      register: (fn: (message: unknown) => void) => {
        const id = nextChannel++;
        channels.set(id, fn);
        return id;
      },
      unregister: (id: number) => void channels.delete(id),
    }),
  });
  Object.defineProperty(window, "__scriptedHost", {
    value: {
      invoked,
      emit: (event: string, payload: unknown) => {
        for (const l of listeners) if (l.event === event) channels.get(l.channel)?.({ event, id: l.id, payload });
      },
      listenerCount: (event: string) => listeners.filter((l) => l.event === event).length,
    },
  });
}

// ---- a suite ----

export interface OpenOptions {
  /** Path to open; "/" by default. */
  path?: string;
  initialLink?: string | null;
  /** Local storage the machine starts with (written once, before the first page loads). */
  storage?: Record<string, string>;
}

export interface AppPage {
  page: Page;
  context: BrowserContext;
  /** Every console line of the page so far. */
  consoleLines: string[];
  /** Sends a host event once the interface listens to it. */
  emit(event: string, payload: unknown): Promise<void>;
  invoked(): Promise<{ cmd: string; args: Record<string, unknown> }[]>;
  storage(key: string): Promise<string | null>;
  pathname(): string;
  close(): Promise<void>;
}

export interface BrowserSuite {
  devbox: Devbox;
  site: StaticSite;
  /** A sign-in token (and the rest of devbox's answer) for a user of that name and e-mail. */
  signInToken(
    name: string,
    email: string,
    extra?: Record<string, unknown>,
  ): Promise<{ token: string; link: string; sessionToken: string; user: { id: string; name: string } }>;
  /** Switches the box's health (`services`, `down`, `delayMs`, `reset`). */
  setHealth(change: Record<string, unknown>): Promise<void>;
  /** A fresh browser profile (empty storage) with the scripted host, on the interface. */
  open(options?: OpenOptions): Promise<AppPage>;
  close(): Promise<void>;
}

async function postJson(url: string, body: unknown): Promise<unknown> {
  const response = await fetch(url, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(body),
    signal: AbortSignal.timeout(10_000),
  });
  if (!response.ok) throw new Error(`${url} answered ${response.status}: ${await response.text()}`);
  return response.json();
}

/**
 * `devbox` adds to the fast, free-port settings (a real-time pace for replies, say); `chromiumFlags`
 * to the browser's own (the benchmarks' frame pacing).
 */
export async function startBrowserSuite(
  devbox: Partial<DevboxOptions> = {},
  chromiumFlags: readonly string[] = [],
): Promise<BrowserSuite> {
  const root = await builtInterface();
  const box = await startDevbox({ fast: true, boxPort: 0, authPort: 0, ...devbox });
  const site = await serveInterface(root, {
    authServerUrl: box.authUrl,
    boxNetworkName: new URL(box.boxUrl).host,
  });
  const browser: Browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    headless: true,
    args: [...CHROMIUM_FLAGS, ...chromiumFlags],
    timeout: 30_000,
  });
  mkdirSync(screenshotDir, { recursive: true });

  return {
    devbox: box,
    site,
    signInToken: (name, email, extra = {}) =>
      postJson(`${box.authUrl}/dev/token`, { name, email, ...extra }) as Promise<{
        token: string;
        link: string;
        sessionToken: string;
        user: { id: string; name: string };
      }>,
    setHealth: async (change) => void (await postJson(`${box.boxUrl}/dev/health`, change)),
    async open(options = {}) {
      const context = await browser.newContext({ viewport: { width: 1100, height: 820 } });
      context.setDefaultTimeout(15_000);
      // Under tsx (the benchmarks) functions sent to the page carry esbuild's `__name` calls.
      await context.addInitScript({ content: "globalThis.__name ??= (f) => f;" });
      await context.addInitScript(installScriptedHost, { initialLink: options.initialLink ?? null });
      if (options.storage) {
        // Written once per profile, as if an earlier run had left it.
        await context.addInitScript((entries: Record<string, string>) => {
          if (sessionStorage.getItem("e2e-seeded")) return;
          sessionStorage.setItem("e2e-seeded", "1");
          for (const [key, value] of Object.entries(entries)) localStorage.setItem(key, value);
        }, options.storage);
      }
      const page = await context.newPage();
      const consoleLines: string[] = [];
      page.on("console", (message) => consoleLines.push(message.text()));
      await page.goto(site.url + (options.path ?? "/"));
      return {
        page,
        context,
        consoleLines,
        async emit(event, payload) {
          await page.waitForFunction(
            (name) => (window as unknown as ScriptedHostWindow).__scriptedHost.listenerCount(name) > 0,
            event,
          );
          await page.evaluate(
            ([name, value]) => (window as unknown as ScriptedHostWindow).__scriptedHost.emit(name as string, value),
            [event, payload],
          );
        },
        invoked: () => page.evaluate(() => (window as unknown as ScriptedHostWindow).__scriptedHost.invoked),
        storage: (key) => page.evaluate((name) => localStorage.getItem(name), key),
        pathname: () => new URL(page.url()).pathname,
        close: () => context.close(),
      };
    },
    async close() {
      await browser.close().catch(() => undefined);
      await site.close();
      await box.close();
    },
  };
}

/** A loopback address where nothing listens. */
export async function closedAddress(): Promise<string> {
  const server = createServer();
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  const { port } = server.address() as AddressInfo;
  await new Promise<void>((done) => server.close(() => done()));
  return `http://127.0.0.1:${port}`;
}
