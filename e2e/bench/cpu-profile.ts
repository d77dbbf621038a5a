// CPU profiles of a page for the benchmarks (BENCH_PROFILE=1): the functions with the most own
// time between start() and stop(), to see where a slow figure goes.

import type { CDPSession } from "playwright-core";

export interface PageProfiler {
  start(): Promise<void>;
  /** The `top` functions by own time since start(), one line each. */
  stop(top?: number): Promise<string>;
}

export async function pageProfiler(cdp: CDPSession): Promise<PageProfiler> {
  await cdp.send("Profiler.enable");
  await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
  return {
    start: async () => void (await cdp.send("Profiler.start")),
    async stop(top = 25) {
      const { profile } = await cdp.send("Profiler.stop");
      const byNode = new Map<number, number>();
      profile.samples?.forEach((id, i) => byNode.set(id, (byNode.get(id) ?? 0) + (profile.timeDeltas?.[i] ?? 0)));
      const self = new Map<string, number>();
      for (const node of profile.nodes) {
        const f = node.callFrame;
        const key = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}:${f.columnNumber}`;
        self.set(key, (self.get(key) ?? 0) + (byNode.get(node.id) ?? 0) / 1000);
      }
      return [...self]
        .sort((a, b) => b[1] - a[1])
        .slice(0, top)
        .map(([k, v]) => `    ${v.toFixed(0).padStart(6)} ms ${k}`)
        .join("\n");
    },
  };
}
