// The chat screen in Chromium: a stored history, then a long reply streamed into it. Reports the
// stream lines rendered per second and the long tasks (over 50 ms, PerformanceObserver) while the
// reply streams and while the history is scrolled. The box is devbox; the reply's body is made in
// the page, as a box writing a given number of lines a second would deliver it: each network task
// brings every line written since the last one (at least one). Two runs per history: a box far
// faster than the screen (SATURATED lines/s), which gives the lines rendered per second, and a
// box ten times faster than a fast model (PACED lines/s), which gives the long tasks a user meets.
// The figures are the interface's own.
//
// Run: npx tsx e2e/bench/chat-screen.ts [history sizes, default "100 500"]
// BENCH_TRACE=1 adds the main thread's busy time and long tasks in CPU time (from Chromium's trace),
// which a loaded machine leaves unchanged (BENCH_TRACE_DIR=dir keeps the traces); BENCH_PROFILE=1 prints the functions with the most own
// time while the reply streams.

import { writeFileSync } from "node:fs";
import { join } from "node:path";
import type { BrowserContext, Page } from "playwright-core";
import { startBrowserSuite } from "../browser/harness";

const LINES = 4000;
const SATURATED = 20_000;
const PACED = 1_000;
const TARGET_LINES_PER_SECOND = 5_000;
const TARGET_LONG_TASK_MS = 50;

function historyMessage(i: number) {
  const user = i % 2 === 0;
  const content = user
    ? `Domanda ${i}: come si compila la pratica numero ${i}?`
    : [
        `Ecco la risposta **${i}** con un [collegamento](https://example.com/${i}).`,
        "",
        "- primo punto",
        "- secondo punto con `codice`",
        "",
        "1. passo uno",
        "2. passo due",
        "",
        "```",
        `const pratica = ${i};`,
        "```",
      ].join("\n");
  return {
    id: `hist${String(i).padStart(12, "0")}`,
    createdAt: new Date(Date.UTC(2025, 0, 1, 0, 0, i)).toISOString(),
    role: user ? "user" : "assistant",
    content,
    parts: [{ type: "text", text: content }],
  };
}

function percentile(values: number[], p: number): number {
  if (values.length === 0) return 0;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)];
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number };
}

/** The functions with the most own time in a CPU profile. */
function printProfile(profile: { nodes: ProfileNode[]; samples?: number[]; timeDeltas?: number[] }): void {
  const own = new Map<number, number>();
  profile.samples?.forEach((id, i) => own.set(id, (own.get(id) ?? 0) + (profile.timeDeltas?.[i] ?? 0)));
  const byFunction = new Map<string, number>();
  for (const node of profile.nodes) {
    const f = node.callFrame;
    const key = `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber}`;
    byFunction.set(key, (byFunction.get(key) ?? 0) + (own.get(node.id) ?? 0) / 1000);
  }
  const top = [...byFunction].sort((a, b) => b[1] - a[1]).slice(0, 25);
  console.log(top.map(([key, ms]) => `    ${ms.toFixed(0).padStart(6)} ms ${key}`).join("\n"));
}

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  ts: number;
  /** Wall time and thread (CPU) time, in microseconds. */
  dur?: number;
  tdur?: number;
  args?: { name?: string };
}

/**
 * Records Chromium's timeline from now until the returned function is called; with BENCH_TRACE_DIR
 * set, the events are also written there as `name`.json (for chrome://tracing or a script).
 */
async function startTrace(context: BrowserContext, page: Page, name: string): Promise<() => Promise<TraceEvent[]>> {
  const session = await context.newCDPSession(page);
  const events: TraceEvent[] = [];
  session.on("Tracing.dataCollected", ({ value }) => events.push(...(value as unknown as TraceEvent[])));
  await session.send("Tracing.start", {
    categories: "devtools.timeline,disabled-by-default-devtools.timeline",
    transferMode: "ReportEvents",
  });
  return async () => {
    const complete = new Promise<void>((done) => session.once("Tracing.tracingComplete", () => done()));
    await session.send("Tracing.end");
    await complete;
    await session.detach();
    const dir = process.env.BENCH_TRACE_DIR;
    if (dir) writeFileSync(join(dir, `${name}.json`), JSON.stringify(events));
    return events;
  };
}

/**
 * The page's main thread in a trace: its busy time on the clock and on the CPU, and its tasks over
 * 50 ms by either. On a loaded machine a task waits for a core and grows on the clock; its CPU time
 * is what the interface itself spent.
 */
function traceSummary(events: TraceEvent[]): string {
  const mains = events.filter((e) => e.name === "thread_name" && e.args?.name === "CrRendererMain");
  const tasksOf = (thread: TraceEvent) =>
    events
      .filter((e) => e.ph === "X" && e.name === "RunTask" && e.pid === thread.pid && e.tid === thread.tid)
      .sort((a, b) => a.ts - b.ts);
  const busy = (tasks: TraceEvent[]) => tasks.reduce((sum, e) => sum + (e.dur ?? 0), 0);
  const main = mains.map(tasksOf).sort((a, b) => busy(b) - busy(a))[0] ?? [];
  // Tasks run inside other tasks (nested loops) are counted in their outer one.
  const outer: TraceEvent[] = [];
  for (const task of main) {
    const last = outer.at(-1);
    if (last === undefined || task.ts >= last.ts + (last.dur ?? 0)) outer.push(task);
  }
  const wall = outer.map((e) => (e.dur ?? 0) / 1000);
  const cpu = outer.map((e) => (e.tdur ?? 0) / 1000);
  const sum = (values: number[]) => values.reduce((a, b) => a + b, 0);
  return (
    `main thread busy ${sum(wall).toFixed(0)} ms (${sum(cpu).toFixed(0)} ms CPU) in ${outer.length} tasks; ` +
    `over 50 ms: ${wall.filter((ms) => ms > 50).length} on the clock, ${cpu.filter((ms) => ms > 50).length} in CPU time ` +
    `(longest ${Math.max(0, ...cpu).toFixed(0)} ms CPU)`
  );
}

interface Result {
  history: number;
  lines: number;
  ms: number;
  linesPerSecond: number;
  streamLongTasks: number[];
  /** When each of them started, in ms after Enter was pressed. */
  streamLongTasksAt: number[];
  scrollLongTasks: number[];
  /** With BENCH_TRACE: the main thread while streaming and while scrolling. */
  streamTrace?: string;
  scrollTrace?: string;
}

async function measure(history: number, rate: number): Promise<Result> {
  const suite = await startBrowserSuite();
  try {
    const { token, link } = await suite.signInToken("Bench", `bench-${history}@example.com`);
    const chatId = `bench${history}`;
    // One request stores the whole history (and the box's own short reply after it).
    const messages = Array.from({ length: history - 1 }, (_, i) => historyMessage(i));
    const seeded = await fetch(`${suite.devbox.boxUrl}/api/ai/chat`, {
      method: "POST",
      headers: { "content-type": "application/json", "jwt-token": token },
      body: JSON.stringify({
        id: chatId,
        messages,
        user: "",
        boxAddress: suite.devbox.boxUrl,
        enabledTools: {},
        vector: [],
        chatVectors: [],
      }),
    });
    const answer = await seeded.text();
    if (!seeded.ok) throw new Error(`storing the history failed (${seeded.status}): ${answer.slice(0, 300)}`);
    await suite.devbox.idle();

    const app = await suite.open({
      initialLink: link,
      path: `/inter/chat/${chatId}`,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    const { page } = app;
    await page
      .locator('[data-slot="chat-message"]')
      .nth(history - 1)
      .waitFor({ state: "attached", timeout: 60_000 })
      .catch(async (error: unknown) => {
        const shown = await page.locator('[data-slot="chat-message"]').count();
        await page.screenshot({ path: "/tmp/wt18-bench-fail.png" });
        throw new Error(`${shown} messages shown of ${history}; console:\n${app.consoleLines.join("\n")}`, {
          cause: error,
        });
      });
    await page.waitForTimeout(1000);

    // The reply: LINES text lines with paragraphs, lists and code, delivered as the box writes them.
    await page.evaluate(
      ({ lines, rate }) => {
        const w = window as unknown as {
          __bench: { longTasks: number[]; firstAt: number[]; sent: number; start?: number };
        };
        w.__bench = { longTasks: [], firstAt: [], sent: performance.now() };
        new PerformanceObserver((list) => {
          for (const entry of list.getEntries()) {
            w.__bench.longTasks.push(entry.duration);
            w.__bench.firstAt.push(entry.startTime - w.__bench.sent);
          }
        }).observe({ type: "longtask" });
        const words = ["la ", "pratica ", "richiede ", "il ", "modulo ", "firmato ", "e ", "la ", "ricevuta. "];
        const piece = (i: number) => {
          if (i % 400 === 399) return "\n\n```\nconst x = 1;\n```\n\n";
          if (i % 120 === 119) return "\n\n- punto elenco\n- altro punto\n\n";
          if (i % 40 === 39) return "\n\n";
          return words[i % words.length];
        };
        const encoder = new TextEncoder();
        const channel = new MessageChannel();
        const yieldTask = () =>
          new Promise<void>((resolve) => {
            channel.port1.onmessage = () => resolve();
            channel.port2.postMessage(null);
          });
        const original = window.fetch.bind(window);
        window.fetch = async (input, init) => {
          const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
          if (!url.endsWith("/api/ai/chat")) return original(input, init);
          let sent = 0;
          const body = new ReadableStream<Uint8Array>({
            async pull(controller) {
              await yieldTask();
              if (sent === 0) w.__bench.start = performance.now();
              const due = () => Math.min(lines, Math.floor(((performance.now() - w.__bench.start!) * rate) / 1000) + 1);
              while (due() <= sent) await yieldTask();
              const upTo = due();
              let text = sent === 0 ? `f:${JSON.stringify({ messageId: "benchreply" })}\n` : "";
              for (; sent < upTo; sent++) text += `0:${JSON.stringify(piece(sent))}\n`;
              if (sent >= lines) {
                text += `e:{"finishReason":"stop"}\nd:{"finishReason":"stop","usage":{"promptTokens":1,"completionTokens":${lines}}}\n`;
                controller.enqueue(encoder.encode(text));
                controller.close();
                return;
              }
              controller.enqueue(encoder.encode(text));
            },
          });
          return new Response(body, { status: 200 });
        };
      },
      { lines: LINES, rate },
    );

    // BENCH_PROFILE=1: the functions with the most own time while the reply streams.
    const profiler = process.env.BENCH_PROFILE ? await app.context.newCDPSession(page) : null;
    if (profiler) {
      await profiler.send("Profiler.enable");
      await profiler.send("Profiler.setSamplingInterval", { interval: 200 });
      await profiler.send("Profiler.start");
    }
    // BENCH_TRACE=1: the main thread's busy time and tasks in CPU time as well (see traceSummary).
    const stopTrace = process.env.BENCH_TRACE
      ? await startTrace(app.context, page, `chat-stream-${history}-${rate}`)
      : null;
    const input = page.getByRole("textbox", { name: "Messaggio" });
    await input.fill("Scrivi una risposta lunga");
    await input.press("Enter");
    await page.locator('[data-slot="chat"][data-status="ready"]').waitFor({ timeout: 120_000 });
    // The last line is on screen once the status is back to ready; its render is the end.
    const { ms, streamLongTasks, startedAt } = await page.evaluate(async () => {
      await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0)));
      const w = window as unknown as { __bench: { longTasks: number[]; firstAt: number[]; start: number } };
      return {
        ms: performance.now() - w.__bench.start,
        streamLongTasks: [...w.__bench.longTasks],
        startedAt: w.__bench.firstAt.map((t) => Math.round(t)),
      };
    });
    const streamTrace = stopTrace ? traceSummary(await stopTrace()) : undefined;
    if (profiler) printProfile((await profiler.send("Profiler.stop")).profile);

    // Scrolling the whole history up and down again, by wheel steps.
    await page.evaluate(() => ((window as unknown as { __bench: { longTasks: number[] } }).__bench.longTasks = []));
    const list = page.locator('[data-slot="chat-messages"]');
    await list.hover();
    const stopScrollTrace = process.env.BENCH_TRACE
      ? await startTrace(app.context, page, `chat-scroll-${history}-${rate}`)
      : null;
    const height = await list.evaluate((el) => el.scrollHeight);
    const steps = Math.min(400, Math.ceil(height / 600));
    for (let i = 0; i < steps; i++) {
      await page.mouse.wheel(0, -600);
      await page.waitForTimeout(16);
    }
    for (let i = 0; i < steps; i++) {
      await page.mouse.wheel(0, 600);
      await page.waitForTimeout(16);
    }
    await page.waitForTimeout(300);
    const scrollLongTasks = await page.evaluate(() => [
      ...(window as unknown as { __bench: { longTasks: number[] } }).__bench.longTasks,
    ]);
    const scrollTrace = stopScrollTrace ? traceSummary(await stopScrollTrace()) : undefined;
    await app.close();
    return {
      history,
      lines: LINES,
      ms,
      linesPerSecond: (LINES / ms) * 1000,
      streamLongTasks,
      streamLongTasksAt: startedAt,
      scrollLongTasks,
      streamTrace,
      scrollTrace,
    };
  } finally {
    await suite.close();
  }
}

const sizes = (process.argv[2] ?? "100 500")
  .split(/[\s,]+/)
  .filter(Boolean)
  .map(Number);
console.log("Chat screen in Chromium (headless): a reply of %d stream lines under a stored history", LINES);
const fmt = (tasks: number[]) =>
  tasks.length === 0
    ? "none over 50 ms"
    : `${tasks.length} over ${TARGET_LONG_TASK_MS} ms, p95 ${percentile(tasks, 95).toFixed(0)} ms, max ${Math.max(...tasks).toFixed(0)} ms`;
const traced = (label: string, summary: string | undefined) => {
  if (summary !== undefined) console.log(`    ${label}: ${summary}`);
};
for (const size of sizes) {
  const fast = await measure(size, SATURATED);
  console.log(
    `  history ${String(size).padStart(3)}, box at ${SATURATED} lines/s: ${fast.linesPerSecond.toFixed(0)} lines/s rendered ` +
      `(target >= ${TARGET_LINES_PER_SECOND}; ${fast.ms.toFixed(0)} ms); long tasks while streaming: ${fmt(fast.streamLongTasks)} ` +
      `(at ${fast.streamLongTasksAt.join(", ")} ms after Enter)`,
  );
  traced("streaming", fast.streamTrace);
  const paced = await measure(size, PACED);
  console.log(
    `  history ${String(size).padStart(3)}, box at ${PACED} lines/s: long tasks while streaming: ${fmt(paced.streamLongTasks)} ` +
      `(at ${paced.streamLongTasksAt.join(", ")} ms after Enter); ` +
      `while scrolling the history: ${fmt(paced.scrollLongTasks)} (target: p95 <= ${TARGET_LONG_TASK_MS} ms)`,
  );
  traced("streaming", paced.streamTrace);
  traced("scrolling", paced.scrollTrace);
}
