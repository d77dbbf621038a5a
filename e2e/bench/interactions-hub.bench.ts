// Benchmark of the interactions hub with 10,000 interactions in Chromium: the first render after
// the list arrives, and filtering plus rendering per keystroke in the search field.
// Run: npx vitest run --config e2e/bench/vitest.config.ts (part of `make bench`); it prints the
// figures and asserts no timing.
import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import { startBrowserSuite } from "../browser/harness";

const COUNT = 10_000;
const WORDS = ["Viaggio", "Relazione", "Offerta", "Ricetta", "Verbale", "Progetto", "Lettera", "Piano"];

function interactions() {
  return Array.from({ length: COUNT }, (_, i) => {
    const id = i.toString(16).padStart(24, "0");
    const type = i % 3 === 0 ? "editor" : "chat";
    return {
      id,
      name: i % 97 === 0 ? null : `${WORDS[i % WORDS.length]} ${i}`,
      type,
      loved: i % 10 === 0,
      link: `/inter/${type}/${id}`,
    };
  });
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? NaN;
}

const fmt = (ms: number) => `${ms.toFixed(1)} ms`;

const TRACK_FIRST_CARD = () => {
  const w = window as unknown as { __cardAt?: number };
  const observer = new MutationObserver(() => {
    if (document.querySelector('[data-slot="interaction-card"]')) {
      w.__cardAt = performance.now();
      observer.disconnect();
    }
  });
  document.addEventListener("DOMContentLoaded", () =>
    observer.observe(document.body, { childList: true, subtree: true }),
  );
};

async function main(): Promise<number> {
  const suite = await startBrowserSuite();
  const big = interactions();
  try {
    const firstRenders: number[] = [];
    let keystrokes: number[] = [];
    let cards = 0;
    for (let run = 0; run < 3; run++) {
      const { link } = await suite.signInToken("Bench Hub", "bench-hub@example.com");
      const app = await suite.open({
        initialLink: link,
        path: "/userpage",
        storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
      });
      const { page } = app;
      // The box's answer to `interaction.getAll` is replaced by the large list, in its batch.
      await page.route(/\/api\/trpc\//, async (route) => {
        const url = new URL(route.request().url());
        const names = decodeURIComponent(url.pathname.split("/api/trpc/")[1] ?? "").split(",");
        const at = names.indexOf("interaction.getAll");
        if (at < 0) return route.continue();
        const response = await route.fetch();
        const body = (await response.json()) as unknown[];
        body[at] = { result: { data: { json: big } } };
        const headers = { ...response.headers() };
        delete headers["content-length"];
        delete headers["content-encoding"];
        await route.fulfill({ status: response.status(), headers, json: body });
      });
      await page
        .locator(`[data-slot="sidebar"]`)
        .first()
        .waitFor({ state: "attached", timeout: 20_000 })
        .catch(async (e: unknown) => {
          await page.screenshot({ path: "/tmp/wt28-bench.png" });
          console.log(app.consoleLines.join("\n"));
          throw e;
        });
      await page.waitForLoadState("networkidle");
      // Measured in the page: from the end of the list's response to the first card in the DOM.
      await page.evaluate(TRACK_FIRST_CARD);
      await page.evaluate(() => document.dispatchEvent(new Event("DOMContentLoaded")));
      await page.evaluate(() => {
        performance.clearResourceTimings();
        history.pushState({}, "", "/inter");
        dispatchEvent(new PopStateEvent("popstate"));
      });
      await page.waitForFunction(() => (window as unknown as { __cardAt?: number }).__cardAt !== undefined, null, {
        timeout: 60_000,
      });
      firstRenders.push(
        await page.evaluate(() => {
          const entry = performance
            .getEntriesByType("resource")
            .filter((e) => e.name.includes("interaction.getAll"))
            .at(-1) as PerformanceResourceTiming | undefined;
          return (window as unknown as { __cardAt: number }).__cardAt - (entry?.responseEnd ?? NaN);
        }),
      );
      if (run === 0) {
        keystrokes = await measureKeystrokes(page);
        cards = await page.locator('[data-slot="interaction-card"]').count();
      }
      await app.close();
    }

    console.log(`interactions hub, ${COUNT} interactions (Chromium, headless)`);
    console.log(
      `  first render after the list arrives: median ${fmt(percentile(firstRenders, 50))}, max ${fmt(Math.max(...firstRenders))} (${firstRenders.length} runs)`,
    );
    console.log(
      `  filter + render per keystroke: p50 ${fmt(percentile(keystrokes, 50))}, p95 ${fmt(percentile(keystrokes, 95))}, max ${fmt(Math.max(...keystrokes))} (${keystrokes.length} keystrokes)`,
    );
    console.log(`  cards in the DOM with the full list shown: ${cards}`);
    return cards;
  } finally {
    await suite.close();
  }
}

/** Each keystroke: the field's new value, React's update, and the layout that follows. */
async function measureKeystrokes(page: Page): Promise<number[]> {
  const texts = ["r", "re", "rel", "rela", "relaz", "relazi", "relazio", "relazion", "relazione", "relazione 1"];
  const sequence = [...texts, ...[...texts].reverse().slice(1), "", "9", "99", "999", "99", "9", ""];
  return page.evaluate(async (steps: string[]) => {
    const input = document.querySelector<HTMLInputElement>('input[placeholder="Cerca nelle mie interazioni"]')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    const times: number[] = [];
    for (let round = 0; round < 5; round++) {
      for (const text of steps) {
        const start = performance.now();
        setter.call(input, text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        await Promise.resolve();
        void document.body.offsetHeight;
        times.push(performance.now() - start);
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
      }
    }
    return times;
  }, sequence);
}

it("measures the hub with 10,000 interactions", { timeout: 600_000 }, async () => {
  const cards = await main();
  expect(cards).toBeGreaterThan(0);
  expect(cards).toBeLessThan(200);
});
