// Adds up the JUnit reports of every suite and prints the closing line
// "N passed, N failed" (", N skipped" when some were skipped), with the skipped tests listed by
// name above it. Exits 1 on any failure.
//
// What counts as failed, beyond a <failure> or <error>:
// - a test that could not run (ctest's status "notrun": a missing or unbuilt test executable);
// - every test of a group whose set-up failed (Vitest reports the hook's failure on the group
//   and skips the tests in it), and every test of a file that failed to load (counted from the file);
// - a suite whose report is missing: it did not run, or did not finish.
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { join } from "node:path";

const EXPECTED_SUITES = ["lint", "host", "ui", "devbox", "fuzz", "e2e", "e2e-desktop", "package"];
// Where each Vitest suite's file names are relative to, to count the tests of a file that failed to load.
const SUITE_ROOTS = { ui: "ui", devbox: "devbox", e2e: "e2e", "e2e-desktop": "e2e", package: "e2e" };

const dir = process.argv[2] ?? "test-results";
const repoRoot = new URL("..", import.meta.url).pathname;

const unescapeXml = (text) =>
  text.replace(/&(lt|gt|amp|quot|apos);/g, (_, name) => ({ lt: "<", gt: ">", amp: "&", quot: '"', apos: "'" })[name]);

function attribute(attributes, name) {
  const match = new RegExp(`\\b${name}="([^"]*)"`).exec(attributes);
  return match ? unescapeXml(match[1]) : undefined;
}

/** Tests declared in a test file, for a file that failed before any of them ran. */
function testsDeclaredIn(suite, file) {
  const path = join(repoRoot, SUITE_ROOTS[suite] ?? "", file);
  if (!existsSync(path)) return 1;
  const declared = readFileSync(path, "utf8").match(/\b(it|test)(\.each\([^)]*\))?\s*\(/g);
  return Math.max(1, declared?.length ?? 0);
}

function readCases(suite, xml) {
  const cases = [];
  for (const match of xml.matchAll(/<testcase\b([^>]*?)(\/>|>([\s\S]*?)<\/testcase>)/g)) {
    const attributes = match[1] ?? "";
    const body = match[3] ?? "";
    const status = attribute(attributes, "status");
    let outcome = "passed";
    if (/<(failure|error)\b/.test(body) || status === "notrun") outcome = "failed";
    else if (/<skipped\b/.test(body) || status === "disabled" || status === "skipped") outcome = "skipped";
    cases.push({
      suite,
      file: attribute(attributes, "classname") ?? "",
      name: attribute(attributes, "name") ?? "",
      outcome,
      reason: /<skipped\s+message="([^"]*)"/.exec(body)?.[1],
    });
  }
  return cases;
}

/** Applies the rules for set-up failures: a failed group fails its skipped tests, a failed file load fails the file. */
function settle(suite, cases) {
  const failedGroups = cases.filter((c) => c.outcome === "failed");
  let extraFailed = 0;
  for (const c of cases) {
    if (c.outcome !== "skipped") continue;
    const inFailedGroup = failedGroups.some(
      (group) => group.file === c.file && (group.name === c.file || c.name.startsWith(`${group.name} > `)),
    );
    if (inFailedGroup) c.outcome = "failed";
  }
  for (const c of failedGroups) {
    const fileFailedToLoad =
      suite in SUITE_ROOTS && c.name === c.file && !cases.some((o) => o !== c && o.file === c.file);
    if (fileFailedToLoad) extraFailed += testsDeclaredIn(suite, c.file) - 1;
  }
  return extraFailed;
}

let passed = 0;
let failed = 0;
const skippedCases = [];
const reports = existsSync(dir) ? readdirSync(dir).filter((f) => f.endsWith(".xml")) : [];

for (const file of reports) {
  const suite = file.replace(/\.xml$/, "");
  const cases = readCases(suite, readFileSync(join(dir, file), "utf8"));
  const extraFailed = settle(suite, cases);
  const count = (outcome) => cases.filter((c) => c.outcome === outcome).length;
  const suiteFailed = count("failed") + extraFailed;
  console.log(`  suite ${suite}: ${count("passed")} ok / ${suiteFailed} failing / ${count("skipped")} skipped`);
  passed += count("passed");
  failed += suiteFailed;
  skippedCases.push(...cases.filter((c) => c.outcome === "skipped"));
}

const missing = EXPECTED_SUITES.filter((name) => !reports.includes(`${name}.xml`));
for (const name of missing) console.log(`  suite ${name}: no report — the suite did not run or did not finish`);
failed += missing.length;

if (skippedCases.length > 0) {
  console.log("skipped:");
  for (const c of skippedCases) console.log(`  ${c.suite}: ${c.file} › ${c.name}${c.reason ? ` (${c.reason})` : ""}`);
}
console.log(`${passed} passed, ${failed} failed${skippedCases.length > 0 ? `, ${skippedCases.length} skipped` : ""}`);
process.exit(failed > 0 ? 1 : 0);
