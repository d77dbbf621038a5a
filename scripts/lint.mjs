// Runs every linter and formatter check of the project, one after the other, and prints what
// each found. With `--junit FILE` it also writes one test case per check, so `make test`
// counts a broken check like a failing test. Exits 1 when any check fails.
import { spawnSync } from "node:child_process";
import { writeFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "..");
const junitAt = process.argv.indexOf("--junit");
const junitFile = junitAt >= 0 ? process.argv[junitAt + 1] : undefined;

const hostSources = () =>
  spawnSync("git", ["ls-files", "host/*.cpp", "host/*.hpp"], { cwd: root, encoding: "utf8" })
    .stdout.split("\n")
    .filter(Boolean);

const checks = [
  ["tsc ui", "npx", ["tsc", "-p", "ui", "--noEmit"]],
  ["tsc devbox", "npx", ["tsc", "-p", "devbox", "--noEmit"]],
  ["tsc e2e", "npx", ["tsc", "-p", "e2e", "--noEmit"]],
  [
    "eslint",
    "npx",
    ["eslint", "--cache", "--cache-location", "node_modules/.cache/eslint/", "--max-warnings", "0", "."],
  ],
  ["prettier", "npx", ["prettier", "--check", "--log-level", "warn", "."]],
  ["clang-format", "clang-format", ["--dry-run", "--Werror", ...hostSources()]],
  ["clang-tidy", "bash", ["scripts/clang-tidy"]],
];

const results = [];
for (const [name, command, args] of checks) {
  const began = Date.now();
  const run = spawnSync(command, args, { cwd: root, encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  const seconds = (Date.now() - began) / 1000;
  const output = `${run.stdout ?? ""}${run.stderr ?? ""}${run.error ? String(run.error) : ""}`.trim();
  const ok = run.status === 0;
  console.log(`${ok ? "ok  " : "FAIL"} ${name} (${seconds.toFixed(1)} s)`);
  if (!ok && output) console.log(output.replace(/^/gm, "     "));
  results.push({ name, ok, seconds, output });
}

if (junitFile) {
  const escape = (text) =>
    text.replace(/[<>&"]/g, (c) => ({ "<": "&lt;", ">": "&gt;", "&": "&amp;", '"': "&quot;" })[c]);
  const cases = results
    .map(({ name, ok, seconds, output }) => {
      const body = ok ? "" : `<failure message="${escape(name)} found problems">${escape(output)}</failure>`;
      return `  <testcase classname="lint" name="${escape(name)}" time="${seconds}">${body}</testcase>`;
    })
    .join("\n");
  const failures = results.filter((r) => !r.ok).length;
  writeFileSync(
    junitFile,
    `<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="lint" tests="${results.length}" failures="${failures}">\n${cases}\n</testsuite>\n`,
  );
}
process.exit(results.every((r) => r.ok) ? 0 : 1);
