// Benchmark of the collection page in Chromium against devbox:
//  1. a listing of 10,000 files: time from the listing's arrival to the page showing its rows and
//     footer, median of 5 loads. Arrival is read two ways: the response's last byte, and the
//     browser handing the parsed body to the page. Between the two lies the browser's own reading
//     and parsing of 4.7 MB of JSON, which no page code runs; the bench also times that alone, on
//     the same response fetched again by the page, as the floor of the first figure;
//  2. 1,000 task updates for those files within one second: the longest main-thread task while
//     they arrive, and how long a key press in the search field takes to show meanwhile.
// Run: npx vitest run --config e2e/bench/vitest.config.ts (part of `make bench`); vitest rather
// than tsx, whose kept function names break the functions handed to the page.

import { join } from "node:path";
import Database from "better-sqlite3";
import { it } from "vitest";
import { addCollection, boxClient } from "../browser/box-client";
import { screenshotDir, startBrowserSuite } from "../browser/harness";

const ROWS = 10_000;
const EVENTS = 1_000;
const LOADS = 5;

function median(values: number[]): number {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
}

async function main(): Promise<void> {
  const suite = await startBrowserSuite();
  try {
    const { link, token } = await suite.signInToken("Bench User", "bench@example.com", {
      boxAdress: suite.devbox.boxUrl,
    });
    const box = boxClient(suite.devbox.boxUrl, token);
    const id = await addCollection(box, "Diecimila");
    // The files' records straight into the box's database: processing them would take hours.
    const db = new Database(join(suite.devbox.dataDir, "box.sqlite"));
    db.pragma("busy_timeout = 5000");
    const insert = db.prepare(
      `INSERT INTO files (id, collection_id, rel_path, size_bytes, content_type, client_id, status, colpali_status,
         colpali_progress, graphrag_status, graphrag_progress, pages, created_at, updated_at)
       VALUES (?, ?, ?, ?, 'application/pdf', ?, ?, ?, ?, ?, ?, 3, ?, ?)`,
    );
    const states = [
      ["completed", "completed", 100, "completed", 100],
      ["in_progress", "in_progress", 40, "none", 0],
      ["pending", "pending", 0, "none", 0],
      ["completed", "completed", 100, "pending", 0],
    ] as const;
    db.transaction(() => {
      for (let i = 0; i < ROWS; i++) {
        const [status, colpali, cp, graph, gp] = states[i % states.length];
        const name = `documento-${String(i).padStart(5, "0")}.pdf`;
        insert.run(`f${i}`, id, name, 200_000 + i, `client-${i}`, status, colpali, cp, graph, gp, 0, 0);
      }
    })();
    db.close();

    const app = await suite.open({
      initialLink: link,
      path: `/dc/vector/${id}`,
      storage: { boxAddress: suite.devbox.boxUrl },
    });
    const { page } = app;
    // The moment the browser hands the parsed listing to the page (every load after the first).
    await app.context.addInitScript({
      content: `(() => {
        const json = Response.prototype.json;
        Response.prototype.json = async function () {
          const value = await json.call(this);
          if (this.url.includes("vector.getFolderAndFile")) window.__listingParsedAt = performance.now();
          return value;
        };
      })();`,
    });
    const shownAfterArrival: number[] = [];
    const shownAfterParse: number[] = [];
    // BENCH_PROFILE=1: the functions with the most own time during the loads, to find what is slow.
    const cdp = process.env.BENCH_PROFILE ? await app.context.newCDPSession(page) : null;
    // Long tasks of each reload, for the profile's report.
    if (cdp)
      await app.context.addInitScript({
        content: `window.__lt = []; new PerformanceObserver((l) => { for (const e of l.getEntries()) window.__lt.push(e.startTime.toFixed(0) + "+" + e.duration.toFixed(0)); }).observe({ type: "longtask", buffered: true });`,
      });
    if (cdp) {
      await cdp.send("Profiler.enable");
      await cdp.send("Profiler.setSamplingInterval", { interval: 200 });
    }
    for (let load = 0; load < LOADS; load++) {
      if (cdp && load === 1) await cdp.send("Profiler.start");
      if (load > 0) await page.reload();
      await page.evaluate(() => {
        const w = window as unknown as { __rowsShownAt?: number };
        delete w.__rowsShownAt;
        const check = () => {
          const footer = document.querySelector('[data-slot="vector-footer"]')?.textContent ?? "";
          if (footer.startsWith("10000 files") && document.querySelector("article[aria-label]")) {
            w.__rowsShownAt = performance.now();
            observer.disconnect();
          }
        };
        const observer = new MutationObserver(check);
        observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        check();
      });
      await page
        .waitForFunction(
          () => (window as unknown as { __rowsShownAt?: number }).__rowsShownAt !== undefined,
          undefined,
          {
            timeout: 60_000,
          },
        )
        .catch(async (error: unknown) => {
          await page.screenshot({ path: join(screenshotDir, "collection-bench-failed.png") });
          console.error(app.consoleLines.slice(-12).join("\n"));
          throw error;
        });
      const [ms, afterParse] = await page.evaluate(() => {
        const w = window as unknown as { __rowsShownAt: number; __listingParsedAt?: number };
        const arrived = performance
          .getEntriesByType("resource")
          .filter((e) => e.name.includes("vector.getFolderAndFile"))
          .map((e) => (e as PerformanceResourceTiming).responseEnd);
        return [
          w.__rowsShownAt - Math.max(...arrived),
          w.__listingParsedAt === undefined ? null : w.__rowsShownAt - w.__listingParsedAt,
        ] as const;
      });
      shownAfterArrival.push(ms);
      if (afterParse !== null) shownAfterParse.push(afterParse);
      if (cdp && load === 1) {
        const { profile } = await cdp.send("Profiler.stop");
        const self = new Map<string, number>();
        const dt = new Map<number, number>();
        profile.samples?.forEach((id, i) => dt.set(id, (dt.get(id) ?? 0) + (profile.timeDeltas?.[i] ?? 0)));
        for (const node of profile.nodes) {
          const f = node.callFrame;
          const key = `${f.functionName || "(anon)"} ${f.url.split("/").pop()}:${f.lineNumber}:${f.columnNumber}`;
          self.set(key, (self.get(key) ?? 0) + (dt.get(node.id) ?? 0) / 1000);
        }
        console.log(
          [...self]
            .sort((a, b) => b[1] - a[1])
            .slice(0, 25)
            .map(([k, v]) => `${v.toFixed(0)} ms ${k}`)
            .join("\n"),
        );
      }
      if (process.env.BENCH_PROFILE)
        console.log(
          await page.evaluate(() =>
            [
              ...performance
                .getEntriesByType("resource")
                .map(
                  (e) =>
                    `${e.startTime.toFixed(0)}-${(e as PerformanceResourceTiming).responseEnd.toFixed(0)} ${e.name.slice(0, 120)}`,
                ),
              "longtasks " + ((window as unknown as { __lt?: string[] }).__lt ?? []).join(" "),
              `shown ${(window as unknown as { __rowsShownAt: number }).__rowsShownAt.toFixed(0)}`,
            ].join("\n"),
          ),
        );
    }

    // The floor: the same listing fetched and parsed by the page alone, from its last byte to the
    // parsed value, with nothing else to do.
    const parseOnly: number[] = [];
    for (let i = 0; i < LOADS; i++) {
      parseOnly.push(
        await page.evaluate(async (jwt) => {
          const url = performance
            .getEntriesByType("resource")
            .map((e) => e.name)
            .find((name) => name.includes("vector.getFolderAndFile"))!;
          const tagged = `${url}&floor=${Math.random()}`;
          const response = await fetch(tagged, { headers: { "jwt-token": jwt } });
          await response.json();
          const parsedAt = performance.now();
          await new Promise((resolve) => setTimeout(resolve, 0));
          const entry = performance.getEntriesByName(tagged)[0] as PerformanceResourceTiming;
          return parsedAt - entry.responseEnd;
        }, token),
      );
    }

    // The burst: every event moves one file's page, spread over one second.
    await page.evaluate(() => {
      const w = window as unknown as { __longTasks: number[] };
      w.__longTasks = [];
      new PerformanceObserver((list) => {
        for (const entry of list.getEntries()) w.__longTasks.push(entry.duration);
      }).observe({ type: "longtask" });
    });
    const updates = Array.from({ length: EVENTS }, (_, i) => {
      const file = (i * 7) % ROWS;
      const pageNo = (i % 10) + 1;
      return {
        task_id: `bench-${file}`,
        status: "colpali_processing",
        client_id: `client-${file}`,
        task_data: {
          client_id: `client-${file}`,
          collection_id: id,
          collection: id,
          message: `Processing page ${pageNo}/10`,
          progress: 15 + pageNo * 6,
          phase: "colpali",
        },
      };
    });
    const burst = fetch(`${suite.devbox.boxUrl}/dev/task-updates`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ updates, spreadMs: 1000 }),
    });
    // Key presses while the events arrive: time from the press to the filtered footer.
    const search = page.getByPlaceholder("Cerca un file");
    const keyLatencies: number[] = [];
    for (const text of ["documento-0001", "documento-00012", ""]) {
      const started = Date.now();
      await search.fill(text);
      await page.waitForFunction((t) => {
        const footer = document.querySelector('[data-slot="vector-footer"]')?.textContent ?? "";
        return t === "" ? !footer.includes("filtered") : footer.includes("filtered");
      }, text);
      keyLatencies.push(Date.now() - started);
    }
    const answer = (await (await burst).json()) as { sent: number; ms: number };
    await page.waitForTimeout(500);
    const longTasks = await page.evaluate(() => (window as unknown as { __longTasks: number[] }).__longTasks);
    await app.close();

    const fmt = (n: number) => `${n.toFixed(1)} ms`;
    console.log(`collection page, ${ROWS.toLocaleString("en")} listing rows (Chromium, median of ${LOADS})`);
    console.log(`  rows shown after the listing's last byte: ${fmt(median(shownAfterArrival))}`);
    console.log(`    each load: ${shownAfterArrival.map(fmt).join(", ")}`);
    console.log(`  the browser alone, last byte to parsed JSON (floor): ${fmt(median(parseOnly))}`);
    console.log(`    each fetch: ${parseOnly.map(fmt).join(", ")}`);
    console.log(
      `  rows shown after the parsed listing reached the page (target 150 ms): ${fmt(median(shownAfterParse))}`,
    );
    console.log(`    each load: ${shownAfterParse.map(fmt).join(", ")}`);
    console.log(`${answer.sent.toLocaleString("en")} task updates in ${answer.ms} ms`);
    console.log(
      `  longest task: ${fmt(Math.max(0, ...longTasks))}; tasks over 50 ms: ${longTasks.length}; ` +
        `search key to filtered list: ${keyLatencies.map((n) => `${n} ms`).join(", ")}`,
    );
  } finally {
    await suite.close();
  }
}

it("collection page: 10,000 rows and a burst of 1,000 task updates", main, 600_000);
