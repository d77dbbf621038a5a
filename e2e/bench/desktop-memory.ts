// Memory over use: the release host (host/build-release, driven by WebKitWebDriver) beside
// Chromium in app mode showing the same interface (ui/dist, served over loopback), both signed in
// to the same devbox. For each: the PSS of the whole process tree after opening a chat with 100
// messages, and before and after opening and leaving 50 chats and 50 documents in a row. Every
// figure is printed beside its target; every wait has a deadline and says where it stopped.
//
// devbox's account server listens on the address built into the interface (127.0.0.1:3002), so
// the bench runs in a private network namespace under Xvfb, as scripts/bench calls it:
//   bash scripts/private-network xvfb-run -a -s "-screen 0 1280x1600x24" npx tsx e2e/bench/desktop-memory.ts
// Options: --only=host|chromium, --rounds=N (default 50), --diagnose (Chromium's heap and DOM counters).

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import {
  copyFileSync,
  existsSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
  statSync,
} from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { extname, join, normalize, resolve, sep } from "node:path";
import { pathToFileURL } from "node:url";
import { chromium as playwright, type Browser } from "playwright-core";
import { startDevbox, type Devbox } from "@orvanta/devbox";
import { boxClient } from "../browser/box-client";
import { contentTypes } from "../browser/harness";
import { remote } from "webdriverio";
import { DEMO_AUTH_PORT, startDriver, type App, type Driver } from "../desktop/harness";

const repo = resolve(import.meta.dirname, "../..");
const releaseDir = join(repo, "host/build-release");
const releaseBinary = join(releaseDir, "orvanta");
const benchDir = join(repo, "host/build-bench");
const hostBinary = join(benchDir, "orvanta");
const dist = join(repo, "ui/dist");
const CHROMIUM = "/usr/bin/chromium";

const arg = (name: string) => process.argv.find((a) => a.startsWith(`--${name}=`))?.split("=")[1];
const ROUNDS = Number(arg("rounds") ?? 50);
const ONLY = arg("only");
const DIAGNOSE = process.argv.includes("--diagnose");
const LONG_CHAT = 100;
const CHAT_LENGTH = 12;

/** The kernel's clock ticks per second, in which /proc reports CPU time. */
const CLOCK_TICKS = Number(spawnSync("getconf", ["CLK_TCK"], { encoding: "utf8" }).stdout.trim()) || 100;

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** Fails with `what` when `promise` has not settled within `ms`. */
async function within<T>(ms: number, what: string, promise: Promise<T>): Promise<T> {
  let timer: NodeJS.Timeout | undefined;
  const deadline = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error(`stopped after ${ms} ms: ${what}`)), ms);
  });
  try {
    return await Promise.race([promise, deadline]);
  } finally {
    clearTimeout(timer);
  }
}

// ---- process tree memory ----

function descendants(pid: number): number[] {
  const children = new Map<number, number[]>();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid)!.push(Number(entry));
    } catch {
      // the process ended while the tree was read
    }
  }
  const all = [pid];
  for (const p of all) all.push(...(children.get(p) ?? []));
  return all;
}

/** Each process of a tree with its name and PSS, in KiB. */
type Reading = { name: string; kib: number }[];

/** Each process of the tree with its name and PSS, leaving out those that ended while read. */
function pssEach(pid: number): Reading {
  const each: Reading = [];
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      const name = readFileSync(`/proc/${p}/comm`, "utf8").trim();
      each.push({ name, kib: Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0) });
    } catch {
      // the process ended while it was measured
    }
  }
  return each;
}

const totalKiB = (reading: Reading) => reading.reduce((total, { kib }) => total + kib, 0);

function pssKiB(pid: number): number {
  return totalKiB(pssEach(pid));
}

/** With --diagnose: the PSS of each process of a reading, by name, to tell which one grows. */
function byProcess(reading: Reading): string {
  return reading.map(({ name, kib }) => `${name} ${(kib / 1024).toFixed(1)}`).join(", ");
}

/**
 * The median of three readings a second apart, after the page has had `settleMs` to go quiet,
 * with that reading's share of each process.
 */
async function settledReading(pid: number, settleMs = 3_000): Promise<{ kib: number; each: Reading }> {
  await sleep(settleMs);
  const readings: Reading[] = [];
  for (let i = 0; i < 3; i++) {
    if (i > 0) await sleep(1_000);
    readings.push(pssEach(pid));
  }
  const median = readings.sort((a, b) => totalKiB(a) - totalKiB(b))[1];
  return { kib: totalKiB(median), each: median };
}

/** The CPU time the whole tree has used so far (user and system), in seconds. */
function cpuSeconds(pid: number): number {
  let ticks = 0;
  for (const p of descendants(pid)) {
    try {
      const stat = readFileSync(`/proc/${p}/stat`, "utf8");
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      ticks += Number(fields[11]) + Number(fields[12]); // utime and stime
    } catch {
      // the process ended while it was read
    }
  }
  return ticks / CLOCK_TICKS;
}

async function settledPss(pid: number, settleMs = 3_000): Promise<number> {
  return (await settledReading(pid, settleMs)).kib;
}

function killTree(pid: number): void {
  for (const p of descendants(pid).reverse()) {
    try {
      process.kill(p, "SIGKILL");
    } catch {
      // already gone
    }
  }
}

// ---- the page, whichever browser shows it ----

export interface Shown {
  name: string;
  /** The root of the process tree that shows the interface. */
  pid: number;
  /** Runs `body` (a function body: `return ...`) in the page with `args` as `arguments`. */
  run<T>(body: string, ...args: unknown[]): Promise<T>;
  reload(): Promise<void>;
  /** Chromium only, with --diagnose: the page's heap after a collection and its DOM counters. */
  diagnose?(): Promise<string>;
  close(): Promise<void>;
}

export async function waitInPage(shown: Shown, body: string, args: unknown[], ms: number, what: string): Promise<void> {
  const until = Date.now() + ms;
  let last: unknown;
  while (Date.now() < until) {
    try {
      last = await within(Math.max(1_000, until - Date.now()), what, shown.run(body, ...args));
      if (last === true) return;
    } catch (error) {
      last = error instanceof Error ? error.message : String(error);
    }
    await sleep(100);
  }
  const path = await within(5_000, "reading the path", shown.run<string>("return location.pathname")).catch(() => "?");
  throw new Error(`${shown.name}: stopped after ${ms} ms waiting for ${what} (at ${path}; last: ${String(last)})`);
}

/** Moves to `path` inside the running interface, as its own links do (no new document). */
export async function go(shown: Shown, path: string): Promise<void> {
  await shown.run(
    "history.pushState(null, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate')); return true",
    path,
  );
}

export async function openChat(shown: Shown, chatId: string, messages: number): Promise<void> {
  await go(shown, `/inter/chat/${chatId}`);
  await waitInPage(
    shown,
    "return location.pathname === arguments[0] && document.querySelectorAll('[data-slot=chat-message]').length === arguments[1]",
    [`/inter/chat/${chatId}`, messages],
    30_000,
    `chat ${chatId} with ${messages} messages`,
  );
}

export async function openDocument(shown: Shown, id: string, marker: string): Promise<void> {
  await go(shown, `/inter/editor/${id}`);
  await waitInPage(
    shown,
    "const e = document.querySelector('[data-slot=document-area] .ProseMirror'); return location.pathname === arguments[0] && !!e && e.textContent.includes(arguments[1])",
    [`/inter/editor/${id}`, marker],
    30_000,
    `document ${id} showing "${marker}"`,
  );
}

// ---- the box's records ----

interface Seeded {
  token: string;
  longChat: string;
  chats: string[];
  documents: { id: string; marker: string }[];
}

function historyMessage(chat: string, i: number) {
  const user = i % 2 === 0;
  const content = user
    ? `Domanda ${i}: come si compila la pratica numero ${i}?`
    : [
        `Ecco la risposta **${i}** con un [collegamento](https://example.com/${i}).`,
        "",
        "- primo punto",
        "- secondo punto con `codice`",
        "",
        "```",
        `const pratica = ${i};`,
        "```",
      ].join("\n");
  return {
    id: `${chat}m${String(i).padStart(8, "0")}`,
    createdAt: new Date(Date.UTC(2025, 0, 1, 0, 0, i)).toISOString(),
    role: user ? "user" : "assistant",
    content,
    parts: [{ type: "text", text: content }],
  };
}

/** A chat of `length` messages: the stored history and the box's own reply after it. */
async function seedChat(devbox: Devbox, token: string, chatId: string, length: number): Promise<void> {
  const response = await fetch(`${devbox.boxUrl}/api/ai/chat`, {
    method: "POST",
    headers: { "content-type": "application/json", "jwt-token": token },
    body: JSON.stringify({
      id: chatId,
      messages: Array.from({ length: length - 1 }, (_, i) => historyMessage(chatId, i)),
      user: "",
      boxAddress: devbox.boxUrl,
      enabledTools: {},
      vector: [],
      chatVectors: [],
    }),
    signal: AbortSignal.timeout(30_000),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`storing chat ${chatId} failed (${response.status}): ${text.slice(0, 300)}`);
}

function documentBody(i: number): string {
  const paragraphs = Array.from(
    { length: 12 },
    (_, p) =>
      `<p>Paragrafo ${p} del documento ${i}: la pratica richiede il <strong>modulo firmato</strong> e la ricevuta.</p>`,
  ).join("");
  return `<h1>Documento ${i}</h1>${paragraphs}<ul><li><p>primo punto</p></li><li><p>secondo punto</p></li></ul>`;
}

export async function seed(devbox: Devbox, who: string): Promise<Seeded> {
  const reply = await fetch(`${devbox.authUrl}/dev/token`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify({ name: "Bench", email: `${who}@example.com` }),
    signal: AbortSignal.timeout(10_000),
  });
  const { token } = (await reply.json()) as { token: string };
  const longChat = `${who}long`;
  await seedChat(devbox, token, longChat, LONG_CHAT);
  const chats: string[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    chats.push(`${who}chat${i}`);
    await seedChat(devbox, token, chats[i], CHAT_LENGTH);
  }
  const box = boxClient(devbox.boxUrl, token);
  const documents: { id: string; marker: string }[] = [];
  for (let i = 0; i < ROUNDS; i++) {
    const { id } = await box.mutate<{ id: string }>("editor.createBlank", { title: `Documento ${i}` });
    await box.mutate("editor.update", { id, data: documentBody(i) });
    documents.push({ id, marker: `Paragrafo 11 del documento ${i}:` });
  }
  await within(30_000, "devbox going idle", devbox.idle());
  return { token, longChat, chats, documents };
}

// ---- the two browsers ----

function runCommand(command: string, cwd: string, deadlineMs: number): void {
  const result = spawnSync("sh", ["-c", command], { cwd, encoding: "utf8", timeout: deadlineMs });
  if (result.status !== 0)
    throw new Error(
      `stopped: \`${command.slice(0, 120)}...\` ended with ${result.signal ?? result.status}:\n${(result.stderr ?? "").slice(-2000)}`,
    );
}

/**
 * A release build ignores --automation, so WebKitWebDriver cannot drive it. The bench drives the
 * same build with that one switch honoured: lib.cpp compiled again with the development switches
 * on, linked with the release build's own objects and embedded interface, into host/build-bench.
 */
function automationHost(): void {
  if (existsSync(hostBinary) && statSync(hostBinary).mtimeMs >= statSync(releaseBinary).mtimeMs) return;
  mkdirSync(benchDir, { recursive: true });
  const commands = JSON.parse(readFileSync(join(releaseDir, "compile_commands.json"), "utf8")) as {
    file: string;
    command: string;
  }[];
  const lib = commands.find((c) => c.file.endsWith("/src/lib.cpp"));
  if (!lib) throw new Error("the release build's compile commands have no src/lib.cpp");
  const compile = lib.command
    .replace("-DORVANTA_DEVELOPMENT=0", "-DORVANTA_DEVELOPMENT=1")
    .replace(/ -o \S+ /, ` -o ${join(benchDir, "lib.cpp.o")} `);
  if (!compile.includes("-DORVANTA_DEVELOPMENT=1"))
    throw new Error("the release build's lib.cpp has no development switch");
  console.log("bench: building the release host with the automation switch honoured (host/build-bench)");
  runCommand(compile, releaseDir, 600_000);
  copyFileSync(join(releaseDir, "liborvanta_host.a"), join(benchDir, "liborvanta_host.a"));
  runCommand(`ar r liborvanta_host.a lib.cpp.o`, benchDir, 60_000);
  // The link step alone: the commands after it strip the release executable and move its debug
  // information aside, and run again they would leave an empty orvanta.debug in its place.
  const link = spawnSync("ninja", ["-C", releaseDir, "-t", "commands", "orvanta"], { encoding: "utf8" })
    .stdout.trim()
    .split("\n")
    .at(-1)
    ?.split(" && ")
    .find((step) => step.includes(" -o orvanta "));
  if (!link?.includes(" -o orvanta ")) throw new Error("the release build's link command was not found");
  runCommand(
    link
      .replace(" -o orvanta ", ` -o ${hostBinary} `)
      .replace(" liborvanta_host.a ", ` ${join(benchDir, "liborvanta_host.a")} `),
    releaseDir,
    600_000,
  );
}

async function startHost(): Promise<Shown> {
  const driver: Driver = await within(30_000, "starting WebKitWebDriver", startDriver());
  let app: App;
  try {
    app = await within(
      60_000,
      "launching the host",
      remote({
        hostname: "127.0.0.1",
        port: driver.port,
        logLevel: "error",
        connectionRetryCount: 0,
        capabilities: {
          "webkitgtk:browserOptions": { binary: hostBinary, args: ["--automation"] },
        } as WebdriverIO.Capabilities,
      }),
    );
  } catch (error) {
    await driver.stop();
    throw error;
  }
  const pid = findByExecutable(hostBinary);
  if (pid === undefined) throw new Error("the host's process was not found");
  return {
    name: "orvanta",
    pid,
    run: <T>(body: string, ...args: unknown[]) =>
      within(30_000, `running in the host: ${body.slice(0, 60)}`, app.execute(body, ...args) as Promise<T>),
    reload: () => within(30_000, "reloading the host's page", app.refresh()),
    async close() {
      await within(15_000, "ending the host's session", app.deleteSession()).catch(() => undefined);
      killTree(pid);
      await driver.stop();
    },
  };
}

function findByExecutable(path: string): number | undefined {
  // Only among this process's own descendants: other hosts may run on the machine.
  for (const pid of descendants(process.pid)) {
    try {
      if (readlinkSync(`/proc/${pid}/exe`) === path) return pid;
    } catch {
      // not ours or gone
    }
  }
  return undefined;
}

/** ui/dist, the bytes the host embeds, over loopback; unknown paths answer the entry document. */
export async function serveDist(): Promise<{ url: string; server: Server }> {
  const server = createServer((req, res) => {
    const path = decodeURIComponent(new URL(req.url ?? "/", "http://site").pathname);
    let file = normalize(join(dist, path));
    if (!file.startsWith(dist + sep) || !existsSync(file) || statSync(file).isDirectory())
      file = join(dist, "index.html");
    res.writeHead(200, { "content-type": contentTypes[extname(file)] ?? "application/octet-stream" });
    res.end(readFileSync(file));
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return { url: `http://127.0.0.1:${(server.address() as AddressInfo).port}/`, server };
}

export async function startChromium(url: string): Promise<Shown> {
  const profile = mkdtempSync(join(tmpdir(), "orvanta-memory-"));
  const child: ChildProcess = spawn(
    CHROMIUM,
    [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      "--no-default-browser-check",
      "--remote-debugging-port=0",
      `--user-data-dir=${profile}`,
      "--window-size=1100,1500",
      `--app=${url}`,
    ],
    { stdio: "ignore" },
  );
  const portFile = join(profile, "DevToolsActivePort");
  const until = Date.now() + 30_000;
  while (!existsSync(portFile) || readFileSync(portFile, "utf8").split("\n").length < 2) {
    if (Date.now() > until) {
      killTree(child.pid!);
      throw new Error("chromium: stopped after 30000 ms waiting for its debugging port");
    }
    await sleep(100);
  }
  const port = Number(readFileSync(portFile, "utf8").split("\n")[0]);
  const browser: Browser = await within(
    30_000,
    "connecting to chromium",
    playwright.connectOverCDP(`http://127.0.0.1:${port}`),
  );
  const until2 = Date.now() + 30_000;
  let page = browser
    .contexts()[0]
    ?.pages()
    .find((p) => p.url().startsWith(url));
  while (!page) {
    if (Date.now() > until2) throw new Error("chromium: stopped after 30000 ms waiting for the app window");
    await sleep(100);
    page = browser
      .contexts()[0]
      ?.pages()
      .find((p) => p.url().startsWith(url));
  }
  const p = page;
  const cdp = await p.context().newCDPSession(p);
  return {
    async diagnose() {
      await cdp.send("HeapProfiler.collectGarbage");
      const heap = await cdp.send("Runtime.getHeapUsage");
      const dom = await cdp.send("Memory.getDOMCounters");
      return `js heap ${(heap.usedSize / 1048576).toFixed(1)} MB used after a collection, ${dom.nodes} nodes, ${dom.jsEventListeners} listeners, ${dom.documents} documents`;
    },
    name: "chromium",
    pid: child.pid!,
    run: <T>(body: string, ...args: unknown[]) =>
      within(
        30_000,
        `running in chromium: ${body.slice(0, 60)}`,
        p.evaluate<T>(`(function () { ${body} }).apply(null, ${JSON.stringify(args)})`),
      ),
    reload: async () => void (await within(30_000, "reloading chromium's page", p.reload())),
    async close() {
      await browser.close().catch(() => undefined);
      killTree(child.pid!);
      await sleep(300);
      rmSync(profile, { recursive: true, force: true });
    },
  };
}

// ---- one run ----

interface Figures {
  longChat: number;
  start: number;
  after: number;
}

async function measure(shown: Shown, devbox: Devbox, seeded: Seeded): Promise<Figures> {
  // A machine that signed in before: the token and the box address are in its storage.
  await shown.run(
    "localStorage.setItem('boxAddress', arguments[0]); localStorage.setItem('jwt', arguments[1]); return true",
    devbox.boxUrl,
    JSON.stringify(seeded.token),
  );
  await shown.reload();
  await waitInPage(shown, "return !!document.querySelector('[data-slot=chat]')", [], 60_000, "the signed-in shell");

  const opening = performance.now();
  await openChat(shown, seeded.longChat, LONG_CHAT);
  const openMs = performance.now() - opening;
  const longChat = await settledPss(shown.pid);
  console.log(
    `${shown.name}: after opening a chat with ${LONG_CHAT} messages ${mb(longChat)} (shown in ${openMs.toFixed(0)} ms)`,
  );

  // One chat and one document first, so every screen's code is loaded before the start figure.
  await openChat(shown, seeded.chats[0], CHAT_LENGTH);
  await openDocument(shown, seeded.documents[0].id, seeded.documents[0].marker);
  await go(shown, "/userpage");
  const { kib: start, each: startEach } = await settledReading(shown.pid);
  console.log(`${shown.name}: start ${mb(start)}`);
  if (DIAGNOSE) console.log(`${shown.name}: start, by process (MB): ${byProcess(startEach)}`);
  if (DIAGNOSE && shown.diagnose) console.log(`${shown.name}: start, ${await shown.diagnose()}`);

  const began = Date.now();
  const cpuBefore = cpuSeconds(shown.pid);
  for (let i = 0; i < ROUNDS; i++) {
    await openChat(shown, seeded.chats[i], CHAT_LENGTH);
    await openDocument(shown, seeded.documents[i].id, seeded.documents[i].marker);
    if ((i + 1) % 10 === 0) console.log(`${shown.name}: ${i + 1} chats and documents, ${mb(pssKiB(shown.pid))}`);
  }
  const cpu = cpuSeconds(shown.pid) - cpuBefore;
  const took = (Date.now() - began) / 1000;
  await go(shown, "/userpage");
  const { kib: after, each: afterEach } = await settledReading(shown.pid, 5_000);
  console.log(
    `${shown.name}: after ${ROUNDS}+${ROUNDS} ${mb(after)} (${took.toFixed(1)} s, ${cpu.toFixed(1)} s of CPU)`,
  );
  if (DIAGNOSE) console.log(`${shown.name}: after, by process (MB): ${byProcess(afterEach)}`);
  if (DIAGNOSE && shown.diagnose) console.log(`${shown.name}: after, ${await shown.diagnose()}`);
  return { longChat, start, after };
}

const mb = (kib: number) => `${(kib / 1024).toFixed(1)} MB`;

async function main(): Promise<void> {
  if (ONLY !== "chromium") {
    if (!existsSync(releaseBinary)) throw new Error(`${releaseBinary} is missing: run \`make host\``);
    automationHost();
  }
  if (!existsSync(join(dist, "index.html"))) throw new Error(`${dist} is missing: run \`make host\``);
  const devbox = await within(
    30_000,
    "starting devbox",
    startDevbox({ fast: true, boxPort: 0, authPort: DEMO_AUTH_PORT }),
  ).catch((error: unknown) => {
    throw new Error(
      `devbox's account server needs port ${DEMO_AUTH_PORT} (built into the interface): run the bench in a ` +
        "private network namespace (bash scripts/private-network ...)",
      { cause: error },
    );
  });
  const site = await serveDist();
  const results = new Map<string, Figures>();
  try {
    for (const which of ["host", "chromium"] as const) {
      if (ONLY && ONLY !== which) continue;
      const seeded = await within(300_000, `seeding the records for ${which}`, seed(devbox, `mem${which}`));
      const shown = which === "host" ? await startHost() : await startChromium(site.url);
      try {
        results.set(which, await measure(shown, devbox, seeded));
      } finally {
        await shown.close();
      }
    }
  } finally {
    site.server.close();
    await devbox.close();
  }

  const load = readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  const h = results.get("host");
  const c = results.get("chromium");
  const growth = (f: Figures) => ((f.after - f.start) / f.start) * 100;
  const pct = (v: number) => `${v >= 0 ? "+" : ""}${v.toFixed(1)}%`;
  console.log(`\nmemory over use (PSS of the process tree; load average ${load})`);
  console.log("what                                   orvanta        chromium --app   ratio   target");
  const row = (what: string, a?: number, b?: number, target = "") =>
    console.log(
      `${what.padEnd(38)} ${(a === undefined ? "-" : mb(a)).padEnd(14)} ${(b === undefined ? "-" : mb(b)).padEnd(16)} ${(a && b ? (a / b).toFixed(2) : "-").padEnd(7)} ${target}`,
    );
  row(`a chat with ${LONG_CHAT} messages open`, h?.longChat, c?.longChat, "ratio <= 0.70");
  row("start (before the chats and documents)", h?.start, c?.start);
  row(`after ${ROUNDS} chats and ${ROUNDS} documents`, h?.after, c?.after);
  console.log(
    `${"growth".padEnd(38)} ${(h ? pct(growth(h)) : "-").padEnd(14)} ${(c ? pct(growth(c)) : "-").padEnd(16)} ${"".padEnd(7)} orvanta < +10%`,
  );
  let failed = false;
  if (h && c && h.longChat / c.longChat > 0.7) failed = true;
  if (h && growth(h) >= 10) failed = true;
  console.log(failed ? "memory over use: over budget" : "memory over use: within budget");
}

if (import.meta.url === pathToFileURL(process.argv[1] ?? "").href)
  main().then(
    () => process.exit(0),
    (error: unknown) => {
      console.error(error instanceof Error ? (error.stack ?? error.message) : String(error));
      process.exit(1);
    },
  );
