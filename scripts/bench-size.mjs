// The interface's download size, beside its budgets: the initial script (everything the entry
// document loads before the first render: its module scripts, the modules it preloads and all they
// import statically) and, per screen of the route table, the script that opening it adds to that.
// Sizes are gzip (level 9) in kB of 1000 bytes. Exits 1 when the initial script is over its budget.
//
//   node scripts/bench-size.mjs              builds ui/dist when its inputs changed, then measures it
//   node scripts/bench-size.mjs --dist DIR   measures an already built interface as it is
import { spawnSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { basename, join, posix } from "node:path";
import { fileURLToPath } from "node:url";
import { gzipSync } from "node:zlib";

const repo = fileURLToPath(new URL("..", import.meta.url));

/** The initial script may not grow past this. */
export const INITIAL_BUDGET_KB = 150;

/**
 * What each screen may add when it is first opened, in kB: its size when these were set, with about
 * a tenth to spare. (The menu, popover and dialog machinery left the start-up script for the
 * screens that use it, which raised several of these.) Over one of these the line says so; only the initial budget fails the benchmark.
 */
export const SCREEN_BUDGETS_KB = {
  ChatWrapper: 135,
  ChatSettingWrapper: 18,
  Inter: 60,
  CreateInvocation: 5,
  PageDocTemplateCreate: 30,
  DcIndex: 70,
  PageDocTemplate: 190,
  PageDocTemplateSettings: 100,
  PageVector: 125,
  PagePlugIn: 27,
  PageVectorSettings: 100,
  UserSettings: 80,
  CreateEditor: 5,
  EditorView: 205,
  EditorSetting: 16,
};

function parseArgs(argv) {
  const at = argv.indexOf("--dist");
  if (at === -1) return { dist: join(repo, "ui", "dist"), build: true };
  const dir = argv[at + 1];
  if (!dir) throw new Error("--dist needs a directory");
  return { dist: dir, build: false };
}

/** Scripts and preloads of the entry document, as paths inside dist. */
export function entryScripts(html) {
  const found = new Set();
  const tags = html.match(/<(script|link)\b[^>]*>/gi) ?? [];
  for (const tag of tags) {
    const attr = (name) => new RegExp(`\\b${name}\\s*=\\s*["']([^"']*)["']`, "i").exec(tag)?.[1];
    const isModuleScript = /^<script/i.test(tag) && attr("type") === "module" && attr("src");
    const isModulePreload = /^<link/i.test(tag) && attr("rel") === "modulepreload" && attr("href");
    const url = isModuleScript ? attr("src") : isModulePreload ? attr("href") : undefined;
    if (url && !/^[a-z]+:/i.test(url)) found.add(url.replace(/^\.?\//, ""));
  }
  return [...found];
}

// `import{a as b}from"./x.js"`, `import"./x.js"`, `export{a}from"./x.js"`; never `import("./x.js")`.
const STATIC_IMPORT = /\b(?:import|export)\s*(?:[\w$*{}\s,]*?\bfrom\s*)?["'](\.{1,2}\/[^"']+\.js)["']/g;

/** The chunks `file` imports statically, as paths inside dist. */
export function staticImports(code, file) {
  const out = [];
  for (const match of code.matchAll(STATIC_IMPORT))
    out.push(posix.normalize(posix.join(posix.dirname(file), match[1])));
  return out;
}

function reader(dist) {
  const cache = new Map();
  return (file) => {
    if (!cache.has(file)) {
      const path = join(dist, file);
      if (!existsSync(path)) throw new Error(`${file} is imported but not in ${dist}`);
      const code = readFileSync(path);
      cache.set(file, { code: code.toString("utf8"), gzip: gzipSync(code, { level: 9 }).length });
    }
    return cache.get(file);
  };
}

/** Every chunk `roots` load before they run: themselves and what they import statically. */
function closure(roots, read) {
  const seen = new Set();
  const stack = [...roots];
  while (stack.length > 0) {
    const file = stack.pop();
    if (seen.has(file)) continue;
    seen.add(file);
    stack.push(...staticImports(read(file).code, file));
  }
  return seen;
}

const sum = (files, read) => [...files].reduce((total, file) => total + read(file).gzip, 0);
const kB = (bytes) => (bytes / 1000).toFixed(1);

/** The screens of ui/screens.ts with the module each loads. */
export function screenModules(source) {
  return [...source.matchAll(/(\w+):\s*\(\)\s*=>\s*import\(\s*["']([^"']+)["']\s*\)/g)].map((m) => ({
    name: m[1],
    module: m[2],
  }));
}

/** The chunk built from `module`: named after its file, with the build's hash. */
function screenChunk(assets, module) {
  const stem = basename(module).replace(/\.[tj]sx?$/, "");
  const matches = assets.filter((file) => new RegExp(`^${stem.replace(/[.$]/g, "\\$&")}-[\\w-]{8}\\.js$`).test(file));
  if (matches.length !== 1)
    throw new Error(`${matches.length === 0 ? "no" : "more than one"} chunk for ${module} in the build`);
  return `assets/${matches[0]}`;
}

function main() {
  const { dist, build } = parseArgs(process.argv.slice(2));
  if (build) {
    const run = spawnSync(process.execPath, [join(repo, "scripts", "build-ui.mjs")], { cwd: repo, stdio: "inherit" });
    if (run.status !== 0) throw new Error("the interface did not build");
  }
  const indexHtml = join(dist, "index.html");
  if (!existsSync(indexHtml)) throw new Error(`${indexHtml} does not exist: build the interface first`);
  const read = reader(dist);
  const initial = closure(entryScripts(readFileSync(indexHtml, "utf8")), read);
  const initialBytes = sum(initial, read);

  const assets = readdirSync(join(dist, "assets"));
  const screens = screenModules(readFileSync(join(repo, "ui", "screens.ts"), "utf8")).map(({ name, module }) => {
    const chunk = screenChunk(assets, module);
    const added = [...closure([chunk], read)].filter((file) => !initial.has(file));
    return { name, bytes: sum(added, read), budget: SCREEN_BUDGETS_KB[name] };
  });

  const over = initialBytes > INITIAL_BUDGET_KB * 1000;
  console.log(`Interface download size (gzip, kB), ${dist}`);
  console.log(`${"".padEnd(28)}${"size".padStart(8)}${"budget".padStart(9)}`);
  const line = (label, bytes, budget, mark) =>
    console.log(
      `${label.padEnd(28)}${kB(bytes).padStart(8)}${(budget === undefined ? "-" : `≤ ${budget}`).padStart(9)}  ${mark}`,
    );
  line(`initial script (${initial.size} files)`, initialBytes, INITIAL_BUDGET_KB, over ? "OVER BUDGET" : "ok");
  for (const { name, bytes, budget } of screens) {
    const mark = budget === undefined ? "no budget" : bytes > budget * 1000 ? "over budget" : "ok";
    line(`  + ${name}`, bytes, budget, mark);
  }
  if (over) {
    console.log(`The initial script is ${kB(initialBytes)} kB, over its budget of ${INITIAL_BUDGET_KB} kB.`);
    process.exitCode = 1;
  }
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  try {
    main();
  } catch (error) {
    console.error(`bench-size: ${error instanceof Error ? error.message : error}`);
    process.exitCode = 2;
  }
}
