// Builds the interface into ui/dist unless the same inputs built it last time: the sources and
// assets, the lock file, the build settings and the commit (which the build stamp shows). The
// build is reproducible, so skipping it leaves exactly the bytes a new build would write, and the
// host's build (which packs ui/dist) has nothing to redo.
import { spawnSync } from "node:child_process";
import { createHash } from "node:crypto";
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { fileURLToPath } from "node:url";

const repo = fileURLToPath(new URL("..", import.meta.url));
const stampFile = join(repo, "ui", ".dist-fingerprint");
const SETTINGS = ["ORVANTA_AUTH_SERVER_URL", "ORVANTA_BOX_NETWORK_NAME", "ORVANTA_LOGO_URL", "ORVANTA_LEGAL_URL"];

const git = (...args) => spawnSync("git", args, { cwd: repo, encoding: "utf8" }).stdout?.trim() ?? "";

function fingerprint() {
  const hash = createHash("sha256");
  for (const name of [...SETTINGS, "ORVANTA_BUILD_COMMIT", "SOURCE_DATE_EPOCH"])
    hash.update(`${name}=${process.env[name] ?? ""}\n`);
  hash.update(`HEAD=${git("rev-parse", "HEAD")}\n`);
  // Tracked and new files alike, as they are in the working tree.
  const files = git("ls-files", "--cached", "--others", "--exclude-standard", "ui", "package-lock.json")
    .split("\n")
    .filter((f) => f && !/\.test\.tsx?$/.test(f) && existsSync(join(repo, f)))
    .sort();
  for (const file of files) {
    hash.update(`${file}\n`);
    hash.update(readFileSync(join(repo, file)));
  }
  return hash.digest("hex");
}

const wanted = fingerprint();
const built = existsSync(stampFile) ? readFileSync(stampFile, "utf8").trim() : "";
if (built === wanted && existsSync(join(repo, "ui", "dist", "index.html"))) {
  console.log("ui: up to date");
  process.exit(0);
}
const run = spawnSync("npm", ["run", "build", "--workspace", "ui"], { cwd: repo, stdio: "inherit" });
if (run.status !== 0) process.exit(run.status ?? 1);
writeFileSync(stampFile, `${wanted}\n`);
