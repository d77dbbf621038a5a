// Writes a JUnit report with one failed case, for a suite that could not run at all:
//   node scripts/failed-report.mjs FILE SUITE REASON
import { writeFileSync } from "node:fs";

const [file, suite, reason] = process.argv.slice(2);
const escape = (text) => text.replace(/[<>&"]/g, (c) => ({ "<": "&lt;", ">": "&gt;", "&": "&amp;", '"': "&quot;" })[c]);
writeFileSync(
  file,
  `<?xml version="1.0" encoding="UTF-8"?>\n<testsuite name="${escape(suite)}" tests="1" failures="1">\n` +
    `  <testcase classname="${escape(suite)}" name="${escape(suite)} could not run"><failure message="${escape(reason)}"/></testcase>\n` +
    `</testsuite>\n`,
);
console.log(`${suite}: not run (${reason})`);
