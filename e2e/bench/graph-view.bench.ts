// Benchmark of the knowledge-graph view at 5,000 entities and 20,000 relations in Chromium against
// devbox: the first frame after the graph arrives, the main-thread tasks over 50 ms while the layout
// runs, and the frame rate while panning and zooming. The graph takes the real path: a text whose
// sentences each name two entities is stored as a processed file's passages, devbox's analysis
// extracts the graph from it and `vector.getGraphRAGGraph` serves it to the page.
// Run: npx vitest run --config e2e/bench/vitest.config.ts bench/graph-view (part of `make bench`);
// it prints each figure beside its target and asserts no timing. Every wait has a deadline and
// says where it stopped.

import { writeSync } from "node:fs";
import { join } from "node:path";
import Database from "better-sqlite3";
import { expect, it } from "vitest";
import { addCollection, boxClient } from "../browser/box-client";
import { screenshotDir, startBrowserSuite, type AppPage } from "../browser/harness";
import { pageProfiler } from "./cpu-profile";

const NODES = 5_000;
const EDGES = 20_000;
const SENTENCES_PER_PASSAGE = 100;

const started = Date.now();
/** Progress straight to the terminal, unbuffered, with the time since the start. */
function say(line: string): void {
  writeSync(1, `  [${((Date.now() - started) / 1000).toFixed(1)} s] ${line}\n`);
}

/** Runs one step with a deadline; a step past it fails the run naming the step. */
async function step<T>(label: string, deadlineMs: number, work: () => Promise<T>): Promise<T> {
  say(`${label}...`);
  const at = Date.now();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const late = new Promise<never>((_, fail) => {
    timer = setTimeout(() => fail(new Error(`stalled at "${label}" after ${deadlineMs / 1000} s`)), deadlineMs);
  });
  try {
    const result = await Promise.race([work(), late]);
    say(`${label}: done in ${((Date.now() - at) / 1000).toFixed(1)} s`);
    return result;
  } finally {
    clearTimeout(timer);
  }
}

// ---- the text ----

const CONSONANTS = "bcdfglmnprstvz";
const VOWELS = "aeiou";

/** A made-up capitalised word, different for every number ("Bacedi"). */
function word(n: number): string {
  let out = "";
  let rest = n + 70; // three syllables at least
  do {
    const s = rest % (CONSONANTS.length * VOWELS.length);
    out += CONSONANTS[Math.floor(s / VOWELS.length)] + VOWELS[s % VOWELS.length];
    rest = Math.floor(rest / (CONSONANTS.length * VOWELS.length));
  } while (rest > 0);
  while (out.length < 6) out += "ri";
  return out[0].toUpperCase() + out.slice(1);
}

/** Entity `i` as written in a sentence: a person, a company, a place (always "in" it) or other. */
function mention(i: number): string {
  switch (i % 4) {
    case 0:
      return `Mario ${word(i)}`;
    case 1:
      return `${word(i)} Srl`;
    case 2:
      return `in Valle ${word(i)}`;
    default:
      return `Progetto ${word(i)}`;
  }
}

/** Pairs of entities, each pair once: every entity in one at least, most within its group of 100. */
function pairs(): [number, number][] {
  // mulberry32, in 32-bit integer steps. (A textbook LCG written with plain numbers loses bits
  // above 2^53, falls into a cycle of a few thousand states and never finds 20,000 pairs.)
  let seed = 7;
  const next = () => {
    seed = (seed + 0x6d2b79f5) | 0;
    let t = Math.imul(seed ^ (seed >>> 15), 1 | seed);
    t = (t + Math.imul(t ^ (t >>> 7), 61 | t)) ^ t;
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
  const seen = new Set<string>();
  const out: [number, number][] = [];
  const add = (a: number, b: number) => {
    const key = a < b ? `${a}|${b}` : `${b}|${a}`;
    if (a === b || seen.has(key)) return;
    seen.add(key);
    out.push([a, b]);
  };
  for (let i = 0; i + 1 < NODES; i += 2) add(i, i + 1);
  while (out.length < EDGES) {
    const a = Math.floor(next() * NODES);
    const group = Math.floor(a / 100);
    const b = next() < 0.85 ? group * 100 + Math.floor(next() * 100) : Math.floor(next() * NODES);
    if (b < NODES) add(a, b);
  }
  return out;
}

/** The passages of the text: one sentence per pair, numbered so each opens a new sentence. */
function passages(): string[] {
  const sentences = pairs().map(([a, b], n) => `${n + 1} ${mention(a)} con ${mention(b)}.`);
  const out: string[] = [];
  for (let i = 0; i < sentences.length; i += SENTENCES_PER_PASSAGE)
    out.push(sentences.slice(i, i + SENTENCES_PER_PASSAGE).join(" "));
  return out;
}

// ---- in the page ----

interface BenchWindow {
  __long: { start: number; duration: number }[];
  __frameAt?: number;
}

const fmt = (ms: number) => `${ms.toFixed(0)} ms`;

it("graph view: 5,000 nodes and 20,000 edges", { timeout: 900_000 }, async () => {
  const suite = await step("starting devbox, building the interface and Chromium", 420_000, () => startBrowserSuite());
  let app: AppPage | undefined;
  try {
    const { link, token } = await step("signing in", 20_000, () =>
      suite.signInToken("Bench Graph", "bench-graph@example.com", { boxAdress: suite.devbox.boxUrl }),
    );
    const box = boxClient(suite.devbox.boxUrl, token);
    const id = await addCollection(box, "Grafo");

    // A processed file's passages straight into the box's database: processing a text of 20,000
    // sentences would take a while and measure nothing of the view.
    await step("storing the text of 20,000 sentences", 60_000, async () => {
      const db = new Database(join(suite.devbox.dataDir, "box.sqlite"));
      try {
        db.pragma("busy_timeout = 5000");
        const texts = passages();
        db.transaction(() => {
          db.prepare(
            `INSERT INTO files (id, collection_id, rel_path, size_bytes, content_type, client_id, status, colpali_status,
               colpali_progress, graphrag_status, graphrag_progress, pages, created_at, updated_at)
             VALUES ('bench-text', ?, 'registro.txt', ?, 'text/plain', 'bench-client', 'completed', 'completed', 100,
               'completed', 100, ?, 0, 0)`,
          ).run(id, texts.join(" ").length, texts.length);
          const chunk = db.prepare(
            "INSERT INTO file_chunks (file_id, collection_id, position, page, text) VALUES ('bench-text', ?, ?, ?, ?)",
          );
          texts.forEach((text, i) => chunk.run(id, i, i + 1, text));
        })();
      } finally {
        db.close();
      }
    });
    await step("analysing it in devbox", 180_000, async () => {
      await box.mutate("vector.startGraphRAGAnalysis", { collectionId: id, forceReprocess: false });
      await suite.devbox.idle();
    });
    // Once more on a reset: a kept-alive connection the box closed meanwhile.
    const readGraph = () => box.query<{ nodes: unknown[]; edges: unknown[] }>("vector.getGraphRAGGraph", id);
    const served = await step("reading the graph as the page will", 60_000, () => readGraph().catch(() => readGraph()));
    say(`the box serves ${served.nodes.length} nodes and ${served.edges.length} edges`);
    expect([served.nodes.length, served.edges.length]).toEqual([NODES, EDGES]);

    app = await step("opening the collection page", 60_000, () =>
      suite.open({ initialLink: link, path: `/dc/vector/${id}`, storage: { boxAddress: suite.devbox.boxUrl } }),
    );
    const { page } = app;
    const details = page.getByRole("region", { name: "Graph Analysis" }).getByRole("button", { name: "View Details" });
    await step('waiting for "View Details"', 60_000, () => details.waitFor({ timeout: 60_000 })).catch(
      async (error: unknown) => {
        await page.screenshot({ path: join(screenshotDir, "graph-bench-failed.png") });
        say(`last console lines:\n${app!.consoleLines.slice(-12).join("\n")}`);
        throw error;
      },
    );
    await page.evaluate(() => {
      const w = window as unknown as BenchWindow;
      w.__long = [];
      new PerformanceObserver((list) => {
        for (const e of list.getEntries()) w.__long.push({ start: e.startTime, duration: e.duration });
      }).observe({ type: "longtask" });
      // The first frame: the view has put the graph's first picture on its canvas and two frames
      // have passed (the second runs after the first one's paint).
      const observer = new MutationObserver(() => {
        if (!document.querySelector('[data-slot="graph-canvas"][data-drawn] canvas')) return;
        observer.disconnect();
        requestAnimationFrame(() => requestAnimationFrame(() => (w.__frameAt = performance.now())));
      });
      observer.observe(document.body, { childList: true, subtree: true, attributeFilter: ["data-drawn"] });
    });
    // BENCH_PROFILE=1: where the time goes up to the first frame, and while the layout runs.
    const profiler = process.env.BENCH_PROFILE ? await pageProfiler(await app.context.newCDPSession(page)) : null;
    await profiler?.start();
    await details.click();
    await step("waiting for the first frame of the graph", 60_000, () =>
      page.waitForFunction(() => (window as unknown as BenchWindow).__frameAt !== undefined, null, {
        timeout: 60_000,
        polling: 100,
      }),
    );
    const { firstFrame, frameAt } = await page.evaluate(() => {
      const w = window as unknown as BenchWindow;
      const arrived = performance
        .getEntriesByType("resource")
        .filter((e) => e.name.includes("vector.getGraphRAGGraph"))
        .map((e) => (e as PerformanceResourceTiming).responseEnd);
      return { firstFrame: w.__frameAt! - Math.max(...arrived), frameAt: w.__frameAt! };
    });
    say(`first frame ${fmt(firstFrame)} after the graph arrived`);
    if (profiler) {
      say(`up to the first frame, by own time:\n${await profiler.stop()}`);
      await profiler.start();
    }

    // The layout runs for its full time at this size (GraphView's `layoutMillis`: 8 s) and a little more.
    await step("letting the layout run", 20_000, () => page.waitForTimeout(9_000));
    if (profiler) say(`while the layout runs, by own time:\n${await profiler.stop()}`);
    const tasks = await page.evaluate(() => (window as unknown as BenchWindow).__long);
    const beforeFrame = tasks.filter((t) => t.start < frameAt).map((t) => t.duration);
    const duringLayout = tasks.filter((t) => t.start >= frameAt).map((t) => t.duration);
    // A picture to look at; a page too busy to give one in time is said, not fatal.
    await page
      .screenshot({ path: join(screenshotDir, "graph-bench.png"), fullPage: true, timeout: 60_000 })
      .catch((error: unknown) => say(`no screenshot: ${String(error).split("\n")[0]}`));

    // Pan and zoom for three seconds, driven inside the page (a drag step or a wheel turn each
    // frame, as a hand would send them), frames counted there: no round trip per event, so a busy
    // page cannot stall the driver.
    const drawn = page.locator('[data-slot="graph-canvas"]');
    await drawn.scrollIntoViewIfNeeded();
    const picture = () => drawn.screenshot({ timeout: 60_000 }).catch(() => null);
    const still = await picture();
    const motion = await step("panning and zooming for 3 s", 60_000, () =>
      page.evaluate(async () => {
        const w = window as unknown as BenchWindow;
        w.__long = [];
        const canvas = document.querySelector('[data-slot="graph-canvas"]')!;
        canvas.scrollIntoView({ block: "center" });
        const box = canvas.getBoundingClientRect();
        const cx = box.left + box.width / 2;
        const cy = box.top + box.height / 2;
        // The view listens on the element around its canvas.
        const target = canvas;
        const mouse = (type: string, x: number, y: number) =>
          target.dispatchEvent(
            new PointerEvent(type, {
              clientX: x,
              clientY: y,
              bubbles: true,
              cancelable: true,
              pointerType: "mouse",
              isPrimary: true,
              pointerId: 1,
              button: type === "pointermove" ? -1 : 0,
              buttons: type === "pointerup" ? 0 : 1,
            }),
          );
        const from = performance.now();
        let frames = 0;
        await new Promise<void>((done) => {
          const tick = (now: number) => {
            frames++;
            const t = now - from;
            if (t > 3000) {
              mouse("pointerup", cx, cy);
              return done();
            }
            // Each second: a drag of 0.6 s, then wheel turns in and out.
            const phase = t % 1000;
            const dx = Math.sin(t / 150) * 80;
            if (phase < 600) {
              if (phase < 20) mouse("pointerdown", cx, cy);
              else mouse("pointermove", cx + dx, cy + dx / 3);
            } else {
              if (phase < 620) mouse("pointerup", cx + dx, cy + dx / 3);
              const deltaY = Math.floor(t / 1000) % 2 === 0 ? -60 : 60;
              target.dispatchEvent(
                new WheelEvent("wheel", { clientX: cx, clientY: cy, deltaY, bubbles: true, cancelable: true }),
              );
            }
            requestAnimationFrame(tick);
          };
          requestAnimationFrame(tick);
        });
        const seconds = (performance.now() - from) / 1000;
        return { fps: frames / seconds, seconds, tasks: w.__long.map((t) => t.duration) };
      }),
    );
    const { fps, seconds, tasks: panTasks } = motion;
    // The camera really moved: the drawing differs from the one before.
    const after = still && (await picture());
    const moved = still && after ? !after.equals(still) : null;

    const longest = (list: number[]) => (list.length ? `, longest ${fmt(Math.max(...list))}` : "");
    console.log(`graph view, ${NODES} nodes and ${EDGES} edges (Chromium, headless)`);
    console.log(`  first frame after the graph arrives: ${fmt(firstFrame)} (target ≤ 1500 ms)`);
    console.log(`    tasks over 50 ms before it: ${beforeFrame.length}${longest(beforeFrame)}`);
    console.log(`  tasks over 50 ms while the layout runs: ${duringLayout.length}${longest(duringLayout)} (target 0)`);
    console.log(
      `  pan and zoom: ${fps.toFixed(1)} frames/s over ${seconds.toFixed(1)} s (target ≥ 50); ` +
        `tasks over 50 ms: ${panTasks.length}${longest(panTasks)}; the view moved: ${moved === null ? "not checked (no picture in time)" : moved ? "yes" : "NO"}`,
    );
    console.log(`  load average: ${(await import("node:fs")).readFileSync("/proc/loadavg", "utf8").trim()}`);
    expect(fps).toBeGreaterThan(0);
    expect(moved).not.toBe(false);
  } finally {
    await app?.close().catch(() => undefined);
    await suite.close();
  }
});
