// Measures the host beside Chromium in app mode showing the same interface, both in a real
// window of the same size on the same display (run it under Xvfb as scripts/bench does):
// executable size, time from process start to the interface's first render (median of 5),
// memory of the whole process tree (PSS, 5 s after start or 3 s after the first render, whichever
// is later) and the time a second launch with a link takes to hand it to the running instance
// and end (median of 5). Each figure is printed beside its target.
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

const root = new URL("..", import.meta.url).pathname;
// ORVANTA_BENCH_HOST names another build of the host to measure, e.g. an earlier one for a before/after.
// The default is the demo build: the release build's code with the development switches honoured,
// since a release build ignores ORVANTA_BENCH and so never reports its first render.
const host = process.env.ORVANTA_BENCH_HOST || join(root, "host/build-demo/orvanta");
const dist = join(root, "ui/dist");
const chromium = "/usr/bin/chromium";
const runs = 5;
// The window both get: the host's own default size (Identity::window_width/height).
const windowSize = "1000,1500";
const targets = { executableMB: 10, renderMs: 700, renderRatio: 0.8, memoryRatio: 0.6, handOverMs: 150 };
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

function descendants(pid) {
  const children = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (!children.has(ppid)) children.set(ppid, []);
      children.get(ppid).push(Number(entry));
    } catch {
      // the process ended while the tree was read
    }
  }
  const all = [pid];
  for (let i = 0; i < all.length; i++) all.push(...(children.get(all[i]) ?? []));
  return all;
}

function pssKiB(pid) {
  let total = 0;
  for (const p of descendants(pid)) {
    try {
      const rollup = readFileSync(`/proc/${p}/smaps_rollup`, "utf8");
      const pss = Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      total += pss;
      // BENCH_DETAIL=1: each process of the tree, to see where the memory is.
      if (process.env.BENCH_DETAIL) {
        const name = readFileSync(`/proc/${p}/cmdline`, "utf8").split("\0")[0];
        console.error(`  pss ${(pss / 1024).toFixed(1).padStart(7)} MB  ${p} ${name}`);
      }
    } catch {
      // the process ended while it was measured
    }
  }
  return total;
}

function killTree(pid) {
  for (const p of descendants(pid).reverse()) {
    try {
      process.kill(p, "SIGKILL");
    } catch {
      // already gone
    }
  }
}

// The same interface for Chromium, over loopback, with a render beacon added to the entry document.
function serveDist() {
  const beacon = `<script>(()=>{const r=()=>{const e=document.getElementById("root");return e&&e.childElementCount>0};const s=()=>navigator.sendBeacon("/__rendered",String(Date.now()));const w=()=>{if(r())return s();const o=new MutationObserver(()=>{if(!r())return;o.disconnect();s()});o.observe(document.documentElement,{childList:true,subtree:true})};document.readyState==="loading"?document.addEventListener("DOMContentLoaded",w):w()})();</script>`;
  const types = {
    ".html": "text/html",
    ".js": "text/javascript",
    ".css": "text/css",
    ".json": "application/json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".woff2": "font/woff2",
    ".woff": "font/woff",
  };
  let onRendered = () => {};
  const server = createServer((req, res) => {
    const path = normalize(decodeURIComponent(new URL(req.url, "http://x").pathname)).replace(/^(\.\.[/\\])+/, "");
    if (req.method === "POST" && path === "/__rendered") {
      let body = "";
      req.on("data", (c) => (body += c));
      req.on("end", () => {
        onRendered(Number(body));
        res.end();
      });
      return;
    }
    let file = join(dist, path);
    if (!file.startsWith(dist) || !statSync(file, { throwIfNoEntry: false })?.isFile()) file = join(dist, "index.html");
    let data = readFileSync(file);
    if (file.endsWith("index.html")) data = Buffer.from(data.toString().replace("</head>", `${beacon}</head>`));
    res.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    res.end(data);
  });
  return new Promise((done) =>
    server.listen(0, "127.0.0.1", () =>
      done({ url: `http://127.0.0.1:${server.address().port}/`, server, wait: (cb) => (onRendered = cb) }),
    ),
  );
}

async function measure(start, whileRunning) {
  const times = [];
  let memory = 0;
  let extra;
  for (let i = 0; i < runs; i++) {
    const profile = mkdtempSync(join(tmpdir(), "orvanta-bench-"));
    const began = Date.now();
    const { child, rendered } = start(profile);
    const at = await Promise.race([rendered, sleep(30_000).then(() => NaN)]);
    if (Number.isNaN(at)) console.error(`bench: run ${i + 1} did not report a first render within 30 s`);
    times.push(at - began);
    if (i === 0) {
      // 5 s after start; on a loaded machine, where the first render comes later, 3 s after it,
      // so that both are measured idle on the rendered interface.
      const settled = Math.max(began + 5_000, (Number.isNaN(at) ? began : at) + 3_000);
      await sleep(Math.max(0, settled - Date.now()));
      memory = pssKiB(child.pid);
      if (whileRunning && !Number.isNaN(at)) extra = await whileRunning(profile);
    }
    killTree(child.pid);
    await sleep(300);
    rmSync(profile, { recursive: true, force: true });
  }
  return { render: median(times), memory, extra };
}

function hostEnvironment(profile) {
  return {
    ...process.env,
    HOME: profile,
    XDG_DATA_HOME: join(profile, "d"),
    XDG_CACHE_HOME: join(profile, "c"),
    XDG_CONFIG_HOME: join(profile, "g"),
    XDG_RUNTIME_DIR: profile,
  };
}

// A second launch with a link, as the browser starts it for a sign-in link (this one carries no
// token, so the interface ignores it): milliseconds from spawning it to its end, median of 5.
async function handOvers(profile) {
  const times = [];
  for (let i = 0; i < runs; i++) {
    const began = performance.now();
    const child = spawn(host, ["orvanta://bench/hand-over"], { env: hostEnvironment(profile), stdio: "ignore" });
    const code = await Promise.race([
      new Promise((done) => child.on("exit", (c) => done(c))),
      sleep(10_000).then(() => "timeout"),
    ]);
    if (code !== 0) {
      console.error(
        `bench: the second launch ${code === "timeout" ? "did not end within 10 s" : `ended with ${code}`}`,
      );
      child.kill("SIGKILL");
      times.push(NaN);
      continue;
    }
    times.push(Math.round(performance.now() - began));
    await sleep(200);
  }
  return median(times);
}

function startHost(profile) {
  const child = spawn(host, [], {
    env: { ...hostEnvironment(profile), ORVANTA_BENCH: "1" },
    stdio: ["ignore", "pipe", "ignore"],
  });
  const rendered = new Promise((done) => {
    let out = "";
    child.stdout.on("data", (c) => {
      out += c;
      const m = /bench: first render at (\d+)/.exec(out);
      if (m) done(Number(m[1]));
    });
  });
  return { child, rendered };
}

const site = await serveDist();
function startChromium(profile) {
  const rendered = new Promise((done) => site.wait(done));
  const child = spawn(
    chromium,
    [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      `--user-data-dir=${profile}`,
      `--window-size=${windowSize}`,
      `--app=${site.url}`,
    ],
    { stdio: "ignore" },
  );
  return { child, rendered };
}

const hostSize = statSync(host).size;
const chromiumSize = statSync("/usr/lib/chromium/chromium", { throwIfNoEntry: false })?.size ?? statSync(chromium).size;
const distSize = descendantsSize(dist);
function descendantsSize(dir) {
  let total = 0;
  for (const e of readdirSync(dir, { withFileTypes: true }))
    total += e.isDirectory() ? descendantsSize(join(dir, e.name)) : statSync(join(dir, e.name)).size;
  return total;
}

const debugFile = statSync(`${host}.debug`, { throwIfNoEntry: false });
const h = await measure(startHost, handOvers);
const c = await measure(startChromium);
site.server.close();

const mb = (bytes) => (bytes / 1024 / 1024).toFixed(1) + " MB";
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");
const mark = (value, target) => (Number.isFinite(value) ? (value <= target ? "ok" : "over") : "n/a");
const row = (what, orvanta, chromium, ratioText, target, verdict) =>
  console.log(
    `${what.padEnd(36)}${orvanta.padEnd(14)}${chromium.padEnd(16)}${ratioText.padEnd(8)}${target.padEnd(26)}${verdict}`,
  );
row("what", "orvanta", "chromium --app", "ratio", "target", "");
row(
  "executable (with assets)",
  mb(hostSize),
  mb(chromiumSize + distSize),
  ratio(hostSize, chromiumSize + distSize),
  `<= ${targets.executableMB} MB`,
  mark(hostSize / 1024 / 1024, targets.executableMB),
);
row(
  `first render (median of ${runs})`,
  `${h.render} ms`,
  `${c.render} ms`,
  ratio(h.render, c.render),
  `<= ${targets.renderMs} ms, <= ${targets.renderRatio}x`,
  `${mark(h.render, targets.renderMs)}, ${mark(h.render / c.render, targets.renderRatio)}`,
);
row(
  "memory, PSS idle after render",
  mb(h.memory * 1024),
  mb(c.memory * 1024),
  ratio(h.memory, c.memory),
  `<= ${targets.memoryRatio}x`,
  mark(h.memory / c.memory, targets.memoryRatio),
);
row(
  `second launch hand-over (med ${runs})`,
  `${h.extra} ms`,
  "",
  "",
  `<= ${targets.handOverMs} ms`,
  mark(h.extra, targets.handOverMs),
);
if (debugFile) console.log(`(debug information of the executable kept apart: ${mb(debugFile.size)} in orvanta.debug)`);
process.exit(0);
