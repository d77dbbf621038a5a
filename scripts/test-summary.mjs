// Adds up the JUnit reports of every suite and prints the closing line
// "N passed, N failed" (", N skipped" when some were skipped). Exits 1 on any failure.
import { readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const dir = process.argv[2] ?? "test-results";
let passed = 0;
let failed = 0;
let skipped = 0;

for (const file of readdirSync(dir).filter((f) => f.endsWith(".xml"))) {
  const xml = readFileSync(join(dir, file), "utf8");
  let suitePassed = 0;
  let suiteFailed = 0;
  let suiteSkipped = 0;
  // A testcase is either self-closing or has a body that may hold <failure>, <error> or <skipped>.
  for (const match of xml.matchAll(/<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const attributes = match[1] ?? "";
    const body = match[3] ?? "";
    if (/<(failure|error)\b/.test(body)) suiteFailed++;
    else if (/<skipped\b/.test(body) || /status="(notrun|disabled|skipped)"/.test(attributes)) suiteSkipped++;
    else suitePassed++;
  }
  console.log(`  suite ${file.replace(/\.xml$/, "")}: ${suitePassed} ok / ${suiteFailed} failing / ${suiteSkipped} skipped`);
  passed += suitePassed;
  failed += suiteFailed;
  skipped += suiteSkipped;
}

const expected = ["host", "ui", "e2e"];
const missing = expected.filter((name) => !readdirSync(dir).includes(`${name}.xml`));
if (missing.length > 0) {
  console.log(`missing reports: ${missing.join(", ")} (the suite did not run)`);
  failed += missing.length;
}
console.log(`${passed} passed, ${failed} failed${skipped > 0 ? `, ${skipped} skipped` : ""}`);
process.exit(failed > 0 ? 1 : 0);
