// Benchmark of the interactions hub with 10,000 interactions in Chromium: the first render after
// the list arrives, and filtering plus rendering per keystroke in the search field, each until the
// frame that shows it has been painted, with frames paced at 60 Hz and with each frame drawn as soon
// as it is asked for (see pacing.ts).
// Run: npx vitest run --config e2e/bench/vitest.config.ts (part of `make bench`); it prints the
// figures and asserts no timing.
import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import { startBrowserSuite } from "../browser/harness";
import { PACINGS, type Pacing } from "./pacing";
import { traced } from "./trace";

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

const TARGET_FIRST_MS = 200;
const TARGET_KEY_MS = 16;

/** The first card in the DOM, and the end of the frame that paints it. */
const TRACK_FIRST_CARD = () => {
  const w = window as unknown as { __cardAt?: number; __paintedAt?: number };
  const observer = new MutationObserver(() => {
    if (document.querySelector('[data-slot="interaction-card"]')) {
      w.__cardAt = performance.now();
      observer.disconnect();
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => (w.__paintedAt = performance.now());
        channel.port2.postMessage(null);
      });
    }
  });
  document.addEventListener("DOMContentLoaded", () =>
    observer.observe(document.body, { childList: true, subtree: true }),
  );
};

async function main(pacing: Pacing): Promise<number> {
  const suite = await startBrowserSuite({}, pacing.flags);
  const big = interactions();
  try {
    const firstRenders: number[] = [];
    const firstCards: number[] = [];
    let keystrokes: number[] = [];
    let slowest: { text: string; ms: number }[] = [];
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
      await page
        .waitForFunction(() => (window as unknown as { __paintedAt?: number }).__paintedAt !== undefined, null, {
          timeout: 60_000,
        })
        .catch((e: unknown) => {
          throw new Error(`run ${run}: no card painted within 60 s of opening the hub`, { cause: e });
        });
      const [card, painted] = await page.evaluate(() => {
        const entry = performance
          .getEntriesByType("resource")
          .filter((e) => e.name.includes("interaction.getAll"))
          .at(-1) as PerformanceResourceTiming | undefined;
        const w = window as unknown as { __cardAt: number; __paintedAt: number };
        const arrived = entry?.responseEnd ?? NaN;
        return [w.__cardAt - arrived, w.__paintedAt - arrived];
      });
      firstCards.push(card);
      firstRenders.push(painted);
      if (run === 0) {
        ({ times: keystrokes, slowest } = await traced(page, "the searches", () => measureKeystrokes(page, big)));
        cards = await page.locator('[data-slot="interaction-card"]').count();
      }
      await app.close();
    }

    console.log(`interactions hub, ${COUNT} interactions (Chromium, headless; ${pacing.name})`);
    console.log(
      `  first render after the list arrives, until painted: median ${fmt(percentile(firstRenders, 50))}, max ${fmt(Math.max(...firstRenders))} (target median <= ${TARGET_FIRST_MS} ms; ${firstRenders.length} runs; first card in the DOM: median ${fmt(percentile(firstCards, 50))})`,
    );
    console.log(
      `  filter + render per keystroke, until the frame showing it is painted: p50 ${fmt(percentile(keystrokes, 50))}, p95 ${fmt(percentile(keystrokes, 95))} (target p95 <= ${TARGET_KEY_MS} ms), max ${fmt(Math.max(...keystrokes))} (${keystrokes.length} keystrokes)`,
    );
    console.log(`  slowest searches: ${slowest.map((s) => `"${s.text}" ${fmt(s.ms)}`).join(", ")}`);
    console.log(`  cards in the DOM with the full list shown: ${cards}`);
    return cards;
  } finally {
    await suite.close();
  }
}

/** What the top of the grid must show for a search: the first section's count and its first card. */
interface Expected {
  text: string;
  section: "favourites" | "others" | null;
  count: number;
  first: string;
}

function expectedFor(list: ReturnType<typeof interactions>, text: string): Expected {
  const needle = text.toLowerCase();
  const hits = list.filter((e) => (text === "" ? true : !!e.name && e.name.toLowerCase().includes(needle)));
  const favourites = hits.filter((e) => e.loved);
  const top = favourites.length > 0 ? favourites : hits;
  const first = top[0];
  return {
    text,
    section: first ? (favourites.length > 0 ? "favourites" : "others") : null,
    count: top.length,
    first: first ? first.name || "Senza titolo" : "",
  };
}

/**
 * Each keystroke: from the field's new value to the end of the first painted frame whose grid
 * shows that search (the top section's count and first card, or the empty text). Work the page
 * puts off to a later frame is counted too.
 */
async function measureKeystrokes(
  page: Page,
  list: ReturnType<typeof interactions>,
): Promise<{ times: number[]; slowest: { text: string; ms: number }[] }> {
  const texts = ["r", "re", "rel", "rela", "relaz", "relazi", "relazio", "relazion", "relazione", "relazione 1"];
  const sequence = [...texts, ...[...texts].reverse().slice(1), "", "9", "99", "999", "99", "9", ""];
  const steps = sequence.map((text) => expectedFor(list, text));
  return page.evaluate(async (steps: Expected[]) => {
    const input = document.querySelector<HTMLInputElement>('input[placeholder="Cerca nelle mie interazioni"]')!;
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value")!.set!;
    const shows = (want: Expected): boolean => {
      if (want.section === null) return document.querySelector('[data-slot="interaction-empty"]') !== null;
      const header = document.querySelector<HTMLElement>('[data-slot="interaction-section"]');
      // The new list's first card; a favourite card of the old list may still be fading out.
      const firsts = document.querySelectorAll<HTMLElement>(
        '[data-slot="interaction-card"][data-card-index="0"] span.truncate',
      );
      return (
        header?.dataset.section === want.section &&
        (header.textContent ?? "").endsWith(`(${want.count})`) &&
        [...firsts].some((name) => name.textContent === want.first)
      );
    };
    const paintedWhenShown = (want: Expected, deadline: number) =>
      new Promise<number>((resolve, reject) => {
        const frame = () => {
          // Checked in the frame's callback: what is in the DOM now is what this frame paints.
          const ready = shows(want);
          const channel = new MessageChannel();
          channel.port1.onmessage = () => {
            if (ready) resolve(performance.now());
            else if (performance.now() > deadline)
              reject(new Error(`the grid did not show the search "${want.text}" within 5 s`));
            else requestAnimationFrame(frame);
          };
          channel.port2.postMessage(null);
        };
        requestAnimationFrame(frame);
      });
    const times: number[] = [];
    const slowest: { text: string; ms: number }[] = [];
    for (let round = 0; round < 5; round++) {
      for (const want of steps) {
        const start = performance.now();
        setter.call(input, want.text);
        input.dispatchEvent(new Event("input", { bubbles: true }));
        const ms = (await paintedWhenShown(want, start + 5000)) - start;
        times.push(ms);
        slowest.push({ text: want.text, ms });
        await new Promise((resolve) => setTimeout(resolve, 20));
      }
    }
    slowest.sort((a, b) => b.ms - a.ms);
    return { times, slowest: slowest.slice(0, 5) };
  }, steps);
}

it("measures the hub with 10,000 interactions", { timeout: 900_000 }, async () => {
  for (const pacing of PACINGS) {
    const cards = await main(pacing);
    expect(cards).toBeGreaterThan(0);
    expect(cards).toBeLessThan(200);
  }
});
