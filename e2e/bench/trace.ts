// BENCH_TRACE=1: where Chromium spends its time while a benchmark step runs, from a performance
// trace, to tell script from style, layout, paint and raster; BENCH_PROFILE=1: which script
// functions. Without either variable the step just runs.
import type { Page } from "playwright-core";

interface TraceEvent {
  name: string;
  ph: string;
  pid: number;
  tid: number;
  dur?: number;
  args?: { name?: string };
}

/** Inclusive time per event name on the busiest threads, biggest first. */
export function traceSummary(events: TraceEvent[], top = 14): string {
  const threads = new Map<string, string>();
  for (const e of events)
    if (e.ph === "M" && e.name === "thread_name") threads.set(`${e.pid}:${e.tid}`, e.args?.name ?? "?");
  const byThread = new Map<string, Map<string, number>>();
  for (const e of events) {
    if (e.ph !== "X" || !e.dur) continue;
    const thread = threads.get(`${e.pid}:${e.tid}`) ?? `${e.pid}:${e.tid}`;
    if (!/CrRendererMain|Compositor|Raster|VizCompositor|CrBrowserMain/.test(thread)) continue;
    const names = byThread.get(thread) ?? new Map<string, number>();
    names.set(e.name, (names.get(e.name) ?? 0) + e.dur / 1000);
    byThread.set(thread, names);
  }
  const lines: string[] = [];
  for (const [thread, names] of byThread) {
    const sorted = [...names].sort((a, b) => b[1] - a[1]).slice(0, top);
    lines.push(`  ${thread}: ${sorted.map(([n, ms]) => `${n} ${ms.toFixed(0)}`).join(", ")}`);
  }
  return lines.join("\n");
}

interface ProfileNode {
  id: number;
  callFrame: { functionName: string; url: string; lineNumber: number; columnNumber: number };
}

/** BENCH_PROFILE=1: the script functions with the most own time while `work` runs. */
async function profiled<T>(page: Page, label: string, work: () => Promise<T>): Promise<T> {
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  await cdp.send("Profiler.start");
  try {
    return await work();
  } finally {
    const { profile } = (await cdp.send("Profiler.stop")) as unknown as {
      profile: { nodes: ProfileNode[]; samples: number[]; timeDeltas: number[] };
    };
    const frames = new Map(profile.nodes.map((n) => [n.id, n.callFrame]));
    const own = new Map<string, number>();
    profile.samples.forEach((id, i) => {
      const f = frames.get(id);
      const key = f
        ? `${f.functionName || "(anonymous)"} ${f.url.split("/").pop()}:${f.lineNumber}:${f.columnNumber}`
        : "?";
      own.set(key, (own.get(key) ?? 0) + (profile.timeDeltas[i] ?? 0) / 1000);
    });
    const top = [...own].sort((a, b) => b[1] - a[1]).slice(0, 25);
    console.log(`profile of ${label} (own ms):\n${top.map(([k, ms]) => `  ${ms.toFixed(0)} ${k}`).join("\n")}`);
  }
}

export async function traced<T>(page: Page, label: string, work: () => Promise<T>): Promise<T> {
  if (process.env.BENCH_PROFILE) return profiled(page, label, work);
  const browser = process.env.BENCH_TRACE ? page.context().browser() : null;
  if (!browser) return work();
  await browser.startTracing(page, {
    categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "blink", "cc", "v8"],
  });
  try {
    return await work();
  } finally {
    const buffer = await browser.stopTracing();
    const { traceEvents } = JSON.parse(buffer.toString()) as { traceEvents: TraceEvent[] };
    console.log(`trace of ${label} (ms per event, inclusive):\n${traceSummary(traceEvents)}`);
  }
}
