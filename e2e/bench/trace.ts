// BENCH_TRACE=1: where Chromium spends its time while a benchmark step runs, from a performance
// trace, to tell script from style, layout, paint and raster. Without the variable the step just runs.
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

export async function traced<T>(page: Page, label: string, work: () => Promise<T>): Promise<T> {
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
