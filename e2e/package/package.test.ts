// The Linux packages that `make package` built into dist/: the Debian package checked by the
// distribution's own tools, installed with dpkg on this machine (root, as on CI), started from its
// desktop entry under Xvfb, signed in through the installed orvanta:// handler and removed again;
// the signatures and the reproducibility of both files.
//
// `make test-package` runs this in a private network namespace, where devbox can take the ports
// the release build has built in (box 3001, account server 3002).
import { execFileSync, spawn, spawnSync, type ChildProcess } from "node:child_process";
import { createHash } from "node:crypto";
import {
  existsSync,
  lstatSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  readlinkSync,
  rmSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { startDevbox, type Devbox } from "@orvanta/devbox";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

const repo = resolve(import.meta.dirname, "../..");
const dist = resolve(process.env.ORVANTA_PACKAGE_DIR ?? join(repo, "dist"));
const screenshots = resolve(import.meta.dirname, "../.build/screenshots");
const version = (JSON.parse(readFileSync(join(repo, "package.json"), "utf8")) as { version: string }).version;
const deb = join(dist, `orvanta_${version}_amd64.deb`);
const tarball = join(dist, `orvanta-${version}-linux-x86_64.tar.gz`);
const publicKey = resolve(process.env.ORVANTA_SIGNING_PUBKEY ?? join(repo, ".package-key/orvanta.pub"));
const isRoot = process.getuid?.() === 0;

interface Run {
  status: number | null;
  out: string;
}

function run(command: string, args: string[], env: NodeJS.ProcessEnv = process.env): Run {
  const result = spawnSync(command, args, { encoding: "utf8", env, timeout: 300_000 });
  return { status: result.status, out: `${result.stdout ?? ""}${result.stderr ?? ""}` };
}

function sha256(path: string): string {
  return createHash("sha256").update(readFileSync(path)).digest("hex");
}

/** The width and height a PNG file declares. */
function pngSize(path: string): [number, number] {
  const bytes = readFileSync(path);
  return [bytes.readUInt32BE(16), bytes.readUInt32BE(20)];
}

const delay = (ms: number) => new Promise((done) => setTimeout(done, ms));

async function waitFor(what: string, test: () => boolean, timeoutMs: number) {
  const until = Date.now() + timeoutMs;
  while (!test()) {
    if (Date.now() > until) throw new Error(`${what} did not happen within ${timeoutMs} ms`);
    await delay(100);
  }
}

describe("the Debian package and the portable archive", () => {
  it("were built", () => {
    for (const file of [deb, tarball, `${deb}.minisig`, `${tarball}.minisig`])
      expect(existsSync(file), `${file} (make package)`).toBe(true);
  });

  it("pass lintian without errors, and the desktop entry and metainfo validate", () => {
    const lintian = run("lintian", ["--fail-on", "error", "--display-info", deb]);
    console.log(`lintian ${deb}:\n${lintian.out || "(nothing reported)\n"}`);
    expect(lintian.status, lintian.out).toBe(0);

    const tree = mkdtempSync(join(tmpdir(), "orvanta-deb-"));
    try {
      execFileSync("dpkg-deb", ["-x", deb, tree]);
      const entry = join(tree, "usr/share/applications/com.tessmark.orvanta.desktop");
      const validated = run("desktop-file-validate", [entry]);
      expect(validated.out).toBe("");
      expect(validated.status).toBe(0);
      const text = readFileSync(entry, "utf8");
      expect(text).toMatch(/^Exec=orvanta %u$/m);
      expect(text).toMatch(/^MimeType=x-scheme-handler\/orvanta;$/m);
      const metainfo = run("appstreamcli", [
        "validate",
        "--no-net",
        "--pedantic",
        join(tree, "usr/share/metainfo/com.tessmark.orvanta.metainfo.xml"),
      ]);
      expect(metainfo.status, metainfo.out).toBe(0);

      for (const size of [48, 128, 256])
        expect(pngSize(join(tree, `usr/share/icons/hicolor/${size}x${size}/apps/com.tessmark.orvanta.png`))).toEqual([
          size,
          size,
        ]);
      expect(existsSync(join(tree, "usr/share/icons/hicolor/scalable/apps/com.tessmark.orvanta.svg"))).toBe(true);
      for (const file of ["usr/share/doc/orvanta/copyright", "usr/share/doc/orvanta/changelog.gz"])
        expect(existsSync(join(tree, file)), file).toBe(true);
      expect(readFileSync(join(tree, "usr/share/orvanta/install-kind"), "utf8")).toBe("deb\n");

      // Stripped: no debug sections in the installed executable.
      const sections = execFileSync("readelf", ["-S", "-W", join(tree, "usr/bin/orvanta")], { encoding: "utf8" });
      expect(sections).not.toMatch(/\.debug_info|\.symtab/);

      // Dependencies come from the executable's libraries; caches update through the
      // triggers of the packages that own them, so the package has no scripts of its own.
      const control = execFileSync("dpkg-deb", ["-f", deb, "Depends"], { encoding: "utf8" });
      expect(control).toMatch(/libwebkit2gtk-4\.1-0 \(>= [^)]+\)/);
      expect(control).toMatch(/libsodium23/);
      const scripts = execFileSync("dpkg-deb", ["--ctrl-tarfile", deb]);
      const members = execFileSync("tar", ["-t"], { input: scripts, encoding: "utf8" }).split("\n").filter(Boolean);
      expect(members.sort()).toEqual(["./", "./control", "./md5sums"]);
    } finally {
      rmSync(tree, { recursive: true, force: true });
    }
  });

  it("are signed with the update key, each naming the version", () => {
    for (const file of [deb, tarball]) {
      const verified = run("minisign", ["-V", "-p", publicKey, "-m", file, "-x", `${file}.minisig`]);
      expect(verified.status, verified.out).toBe(0);
      expect(verified.out).toContain(`version:${version}`);
    }
  });

  it("come out byte for byte the same when packed again from the same build", () => {
    const again = mkdtempSync(join(tmpdir(), "orvanta-repack-"));
    try {
      const repacked = run("bash", [join(repo, "scripts/package"), "--repack"], {
        ...process.env,
        ORVANTA_PACKAGE_DIR: again,
      });
      expect(repacked.status, repacked.out).toBe(0);
      for (const file of [deb, tarball, `${deb}.minisig`, `${tarball}.minisig`])
        expect(sha256(join(again, file.slice(dist.length + 1))), file).toBe(sha256(file));
    } finally {
      rmSync(again, { recursive: true, force: true });
    }
  });

  it("unpacks into one folder holding the executable", () => {
    const listing = execFileSync("tar", ["-tzvf", tarball], { encoding: "utf8" });
    expect(listing).toMatch(new RegExp(`^-rwxr-xr-x 0/0 .* orvanta-${version}/orvanta$`, "m"));
    for (const line of listing.trim().split("\n")) expect(line).toMatch(new RegExp(`^\\S+ 0/0 .* orvanta-${version}/`));
  });
});

describe.skipIf(!isRoot)("the installed package (dpkg on this machine)", () => {
  let home: string;
  let devbox: Devbox | undefined;
  let launcher: ChildProcess | undefined;
  let output = "";
  const devboxLog: string[] = [];
  let installedFiles: string[] = [];
  let installed = false;

  const env = () => ({
    ...process.env,
    HOME: home,
    XDG_DATA_HOME: join(home, ".local/share"),
    XDG_CONFIG_HOME: join(home, ".config"),
    XDG_CACHE_HOME: join(home, ".cache"),
    XDG_RUNTIME_DIR: join(home, "run"),
    // No desktop session: xdg-open and GIO use the handler the desktop files name.
    XDG_CURRENT_DESKTOP: "",
    DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(home, "no-bus")}`,
    ORVANTA_BLE: "simulated",
  });

  /** The processes running the installed executable. */
  const appPids = () =>
    readdirSync("/proc")
      .filter((name) => /^\d+$/.test(name))
      .filter((pid) => {
        try {
          return readlinkSync(`/proc/${pid}/exe`) === "/usr/bin/orvanta";
        } catch {
          return false;
        }
      })
      .map(Number);

  beforeAll(async () => {
    const before = run("dpkg-query", ["-W", "-f=${Status}", "orvanta"]);
    if (before.out.includes("ok installed"))
      throw new Error("a package named orvanta is installed already; remove it before this suite runs");
    home = mkdtempSync(join(tmpdir(), "orvanta-installed-"));
    mkdirSync(join(home, "run"), { mode: 0o700 });
    mkdirSync(screenshots, { recursive: true });
  });

  afterAll(async () => {
    for (const pid of appPids()) process.kill(pid, "SIGTERM");
    launcher?.kill();
    await devbox?.close();
    if (installed) run("dpkg", ["-r", "orvanta"]);
    if (home) rmSync(home, { recursive: true, force: true });
  });

  it("installs with dpkg, and the desktop's handler cache names its entry for orvanta://", () => {
    const result = run("dpkg", ["-i", deb]);
    installed = true;
    expect(result.status, result.out).toBe(0);
    installedFiles = execFileSync("dpkg", ["-L", "orvanta"], { encoding: "utf8" })
      .trim()
      .split("\n")
      .filter((path) => path !== "/.");
    expect(installedFiles).toContain("/usr/bin/orvanta");
    for (const path of installedFiles) expect(existsSync(path), path).toBe(true);
    // desktop-file-utils' trigger rebuilt the cache that xdg-open and GIO read.
    expect(readFileSync("/usr/share/applications/mimeinfo.cache", "utf8")).toMatch(
      /^x-scheme-handler\/orvanta=(.*;)?com\.tessmark\.orvanta\.desktop;/m,
    );
  });

  it("starts from its desktop entry and signs in through the installed handler, writing no registration of its own", async () => {
    devbox = await startDevbox({ fast: true, boxPort: 3001, authPort: 3002, log: (line) => devboxLog.push(line) });

    // Started the way a menu starts it: GIO launches the installed desktop entry.
    launcher = spawn("gio", ["launch", "/usr/share/applications/com.tessmark.orvanta.desktop"], {
      env: env(),
      stdio: ["ignore", "pipe", "pipe"],
    });
    launcher.stdout?.on("data", (chunk: Buffer) => (output += chunk.toString()));
    launcher.stderr?.on("data", (chunk: Buffer) => (output += chunk.toString()));
    await waitFor("the installed application starting", () => appPids().length === 1, 30_000);
    // The interface checks the box at its default address, then shows the sign-in screen.
    await waitFor(
      "the interface reaching the box",
      () => devboxLog.some((line) => line.startsWith("box GET /health")),
      60_000,
    );
    await delay(3000);
    execFileSync("import", ["-window", "root", join(screenshots, "package-signed-out.png")], { env: env() });

    const reply = await fetch(`${devbox.authUrl}/dev/token`, {
      method: "POST",
      headers: { "content-type": "application/json" },
      body: JSON.stringify({ name: "Ada Lovelace", email: "ada@example.com" }),
    });
    const { link } = (await reply.json()) as { link: string };
    expect(link).toMatch(/^orvanta:\/\/auth\?token=/);
    const validations = () => devboxLog.filter((line) => line.startsWith("account GET /api/jwt 200")).length;
    const validatedBefore = validations();

    const opened = run("xdg-open", [link], env());
    expect(opened.status, opened.out).toBe(0);
    // The second launch handed the link over and ended; the running window validated the token.
    await waitFor("the account server validating the token", () => validations() > validatedBefore, 30_000);
    await waitFor(
      "the box being asked as the signed-in user",
      () => devboxLog.some((l) => /^box (GET|POST) \/api\/trpc/.test(l)),
      30_000,
    );
    expect(output).toMatch(/^Received deep link: orvanta:\/\/auth$/m);
    expect(output).not.toContain("token=");
    expect(appPids()).toHaveLength(1);
    await delay(3000);
    execFileSync("import", ["-window", "root", join(screenshots, "package-signed-in.png")], { env: env() });

    // The package's entry is the handler: nothing was registered for the user.
    expect(existsSync(join(home, ".local/share/applications"))).toBe(false);
    expect(existsSync(join(home, ".config/mimeapps.list"))).toBe(false);
    // The user's data is in the user's folders.
    expect(existsSync(join(home, ".local/share/com.tessmark.orvanta"))).toBe(true);
  });

  it("removes with dpkg -r every file it installed, and leaves the user's data", async () => {
    for (const pid of appPids()) process.kill(pid, "SIGTERM");
    await waitFor("the application ending", () => appPids().length === 0, 30_000);

    const removed = run("dpkg", ["-r", "orvanta"]);
    expect(removed.status, removed.out).toBe(0);
    installed = false;
    const left = installedFiles.filter((path) => {
      let stat;
      try {
        stat = lstatSync(path);
      } catch {
        return false;
      }
      // Folders stay when another package owns them (/usr/share/icons/hicolor/48x48/apps, ...).
      return !stat.isDirectory() || run("dpkg", ["-S", path]).status !== 0;
    });
    expect(left).toEqual([]);
    expect(run("dpkg-query", ["-W", "-f=${Status}", "orvanta"]).out).not.toContain("ok installed");
    expect(readFileSync("/usr/share/applications/mimeinfo.cache", "utf8")).not.toContain("com.tessmark.orvanta");
    expect(existsSync(join(home, ".local/share/com.tessmark.orvanta"))).toBe(true);
  });
});
