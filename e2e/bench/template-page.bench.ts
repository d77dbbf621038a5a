// Benchmark of the template page with 100 sections whose prompts hold 2,000 characters each, in
// Chromium against devbox: the time from a keystroke in one prompt to the next frame, typing in a
// section in the middle of the page and in the last one, with frames paced at 60 Hz and with each
// frame drawn as soon as it is asked for (see pacing.ts).
// Run: npx vitest run --config e2e/bench/vitest.config.ts bench/template-page (part of `make bench`);
// it prints the figures and asserts no timing.
import type { Page } from "playwright-core";
import { expect, it } from "vitest";
import { boxClient } from "../browser/box-client";
import { startBrowserSuite } from "../browser/harness";
import { PACINGS, type Pacing } from "./pacing";
import { traced } from "./trace";

const SECTIONS = 100;
const PROMPT_CHARS = 2000;
const TARGET_P95_MS = 16;

function prompt(n: number): string {
  const sentence = `Sezione ${n}: descrivi il contesto, gli obiettivi e i vincoli del progetto con esempi concreti. `;
  const text = sentence.repeat(Math.ceil(PROMPT_CHARS / sentence.length)).slice(0, PROMPT_CHARS);
  const paragraphs = [0, 1, 2, 3].map((i) => text.slice(i * 500, (i + 1) * 500));
  return JSON.stringify({
    type: "doc",
    content: paragraphs.map((p) => ({ type: "paragraph", content: [{ type: "text", text: p }] })),
  });
}

function percentile(values: number[], p: number): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)] ?? NaN;
}

const fmt = (ms: number) => `${ms.toFixed(1)} ms`;

/** Every keydown until the frame after it: a frame callback, then a task after that frame's paint. */
const TRACK_KEYS = () => {
  const w = window as unknown as { __latencies: number[] };
  w.__latencies = [];
  document.addEventListener(
    "keydown",
    (event) => {
      const start = event.timeStamp;
      requestAnimationFrame(() => {
        const channel = new MessageChannel();
        channel.port1.onmessage = () => w.__latencies.push(performance.now() - start);
        channel.port2.postMessage(null);
      });
    },
    true,
  );
};

async function typeInto(page: Page, label: string, plain = false): Promise<number[]> {
  const editor =
    label === "floor"
      ? page.locator("input")
      : plain
        ? page.getByRole("group", { name: label, exact: true }).getByPlaceholder("Enter section title")
        : page.getByRole("textbox", { name: label });
  await editor.scrollIntoViewIfNeeded();
  await editor.click();
  await page.keyboard.press("End");
  await page.keyboard.press("Control+End");
  await page.evaluate(() => ((window as unknown as { __latencies: number[] }).__latencies = []));
  await page.keyboard.type(" e aggiungi una conclusione breve con i prossimi passi del lavoro.".repeat(2), {
    delay: 40,
  });
  await page.waitForTimeout(300);
  return page.evaluate(() => (window as unknown as { __latencies: number[] }).__latencies);
}

async function main(pacing: Pacing): Promise<{ keys: number; cards: number }> {
  const suite = await startBrowserSuite({}, pacing.flags);
  try {
    const { link, token } = await suite.signInToken("Bench Template", "bench-template@example.com");
    const box = boxClient(suite.devbox.boxUrl, token);
    const { id } = await box.mutate<{ id: string }>("docTemplate.add", { name: "Cento sezioni", desc: "" });
    const ids = await Promise.all(Array.from({ length: SECTIONS + 1 }, () => box.mutate<string>("chat.bsonmutation")));
    const field = (n: number) => ({ id: ids[n], time: new Date(n).toISOString(), name: `Domanda ${n}?` });
    await box.mutate("docTemplate.save", {
      id,
      data: ids.map((sectionId, n) => ({
        id: sectionId,
        position: n,
        top: n === 0,
        time: n,
        name: n === 0 ? "Documento" : `Sezione ${n}`,
        maxCaracter: 2000,
        prompt: prompt(n),
        integration: [field(n)],
        argumentation: [],
      })),
    });

    const app = await suite.open({
      initialLink: link,
      path: `/dc/documentemplate/${id}`,
      storage: { boxAddress: suite.devbox.boxUrl.replace("127.0.0.1", "localhost") },
    });
    const { page } = app;
    const opening = Date.now();
    await page.getByRole("group", { name: `Section ${SECTIONS}`, exact: true }).waitFor({ timeout: 120_000 });
    const openedMs = Date.now() - opening;
    const cards = await page.locator('[data-slot="section-card"]').count();
    await page.evaluate(TRACK_KEYS);
    const middle = await traced(page, "typing in section 50's prompt", () =>
      typeInto(page, "Generation Prompt of section 50"),
    );
    const last = await typeInto(page, `Generation Prompt of section ${SECTIONS}`);
    const all = [...middle, ...last];
    // The same page, typing in a plain title field.
    const title = await traced(page, "typing in section 50's title", () => typeInto(page, "Section 50", true));
    // The floor: the same measure on a page holding nothing but one field.
    const empty = await app.context.newPage();
    await empty.setContent("<input>");
    await empty.evaluate(TRACK_KEYS);
    const floor = await typeInto(empty, "floor");
    await app.close();

    console.log(
      `template page, ${SECTIONS} sections with ${PROMPT_CHARS}-character prompts (Chromium, headless; ${pacing.name})`,
    );
    console.log(`  page open until the last card shows: ${openedMs} ms (${cards} cards)`);
    for (const [name, values] of [
      ["section 50", middle],
      [`section ${SECTIONS}`, last],
      ["all prompts", all],
      ["section 50's title field", title],
      ["a page with one field only (the machine's floor)", floor],
    ] as const)
      console.log(
        `  keystroke to next frame, ${name}: p50 ${fmt(percentile(values, 50))}, p95 ${fmt(percentile(values, 95))} (target p95 <= ${TARGET_P95_MS} ms), max ${fmt(Math.max(...values))} (${values.length} keys)`,
      );
    return { keys: all.length, cards };
  } finally {
    await suite.close();
  }
}

it("measures the template page with 100 long sections", { timeout: 900_000 }, async () => {
  for (const pacing of PACINGS) {
    const { keys, cards } = await main(pacing);
    expect(cards).toBe(SECTIONS + 1);
    expect(keys).toBeGreaterThan(100);
  }
});
