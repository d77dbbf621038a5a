// Measures the host beside Chromium in app mode showing the same interface:
// executable size, time from process start to the interface's first render (median of
// 5) and memory of the whole process tree (PSS, 5 s after start).
import { spawn } from "node:child_process";
import { mkdtempSync, readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";

const root = new URL("..", import.meta.url).pathname;
const host = join(root, "host/build-release/orvanta");
const dist = join(root, "ui/dist");
const chromium = "/usr/bin/chromium";
const runs = 5;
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
      total += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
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

async function measure(start) {
  const times = [];
  let memory = 0;
  for (let i = 0; i < runs; i++) {
    const profile = mkdtempSync(join(tmpdir(), "orvanta-bench-"));
    const began = Date.now();
    const { child, rendered } = start(profile);
    const at = await Promise.race([rendered, sleep(30_000).then(() => NaN)]);
    times.push(at - began);
    if (i === 0) {
      await sleep(Math.max(0, 5_000 - (Date.now() - began)));
      memory = pssKiB(child.pid);
    }
    killTree(child.pid);
    await sleep(300);
    rmSync(profile, { recursive: true, force: true });
  }
  return { render: median(times), memory };
}

function startHost(profile) {
  const child = spawn(host, [], {
    env: {
      ...process.env,
      ORVANTA_BENCH: "1",
      HOME: profile,
      XDG_DATA_HOME: join(profile, "d"),
      XDG_CACHE_HOME: join(profile, "c"),
      XDG_CONFIG_HOME: join(profile, "g"),
      XDG_RUNTIME_DIR: profile,
    },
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
      "--headless",
      "--no-sandbox",
      "--disable-gpu",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      "--no-first-run",
      `--user-data-dir=${profile}`,
      "--window-size=1000,1500",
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

const h = await measure(startHost);
const c = await measure(startChromium);
site.server.close();

const mb = (bytes) => (bytes / 1024 / 1024).toFixed(1) + " MB";
const ratio = (a, b) => (b > 0 ? (a / b).toFixed(2) : "n/a");
console.log("what                        orvanta          chromium --app   ratio");
console.log(
  `executable (with assets)    ${mb(hostSize).padEnd(16)} ${mb(chromiumSize + distSize).padEnd(16)} ${ratio(hostSize, chromiumSize + distSize)}`,
);
console.log(
  `first render (median of ${runs}) ${(h.render + " ms").padEnd(16)} ${(c.render + " ms").padEnd(16)} ${ratio(h.render, c.render)}`,
);
console.log(
  `memory, PSS at 5 s          ${mb(h.memory * 1024).padEnd(16)} ${mb(c.memory * 1024).padEnd(16)} ${ratio(h.memory, c.memory)}`,
);
process.exit(0);
