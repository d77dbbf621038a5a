// A loopback update server for the desktop suites: a minisign key pair made for the run, a
// build signed with it, and the manifest the host's updater reads. The build's download can be
// held part-way, so a test can look at the progress before the rest arrives.
import { execFileSync } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";

/** The target the host's updater looks for in `platforms`: operating system + "-" + architecture. */
export function updaterTarget(): string {
  const arch = { x64: "x86_64", arm64: "aarch64", ia32: "i686", arm: "armv7" }[process.arch as string] ?? process.arch;
  return `linux-${arch}`;
}

export class SigningKey {
  readonly #dir: string;

  constructor(dir: string) {
    this.#dir = dir;
    mkdirSync(dir, { recursive: true });
    // -W: no password on the secret key, so signing needs no terminal.
    execFileSync("minisign", ["-G", "-W", "-f", "-p", join(dir, "key.pub"), "-s", join(dir, "key.sec")], {
      stdio: "ignore",
      timeout: 30_000,
    });
  }

  /** The base64 of the public-key file: the form of the host's update key setting. */
  publicKey(): string {
    return readFileSync(join(this.#dir, "key.pub")).toString("base64");
  }

  /**
   * The base64 of the minisign signature file of `bytes`: the form a manifest carries. Its
   * trusted comment names the version, which the host requires to match the offered one.
   */
  sign(bytes: Uint8Array, version: string, name = "build"): string {
    const file = join(this.#dir, name);
    writeFileSync(file, bytes);
    const trusted = `file:orvanta version:${version}`;
    execFileSync(
      "minisign",
      ["-S", "-W", "-s", join(this.#dir, "key.sec"), "-m", file, "-x", `${file}.minisig`, "-t", trusted],
      {
        stdio: "ignore",
        timeout: 60_000,
      },
    );
    return readFileSync(`${file}.minisig`).toString("base64");
  }
}

export interface Offer {
  version: string;
  notes: string;
  pubDate: string;
  build: Uint8Array;
  signature: string;
  /** The manifest's key for the download: the updater's target (a portable copy) unless given. */
  target?: string;
}

export interface UpdateServer {
  /** The endpoint template for the host's environment override. */
  endpoint: string;
  /** Paths requested so far, in order. */
  requests: string[];
  /** Serves this offer from now on. */
  offer(offer: Offer): void;
  /** Holds each download of the build after `bytes` until `release()`. */
  holdAfter(bytes: number): void;
  /** Resolves once a held download has sent its first part. */
  held(): Promise<void>;
  release(): void;
  close(): Promise<void>;
}

/** A held download goes on by itself after this long, well inside the updater's 30 s stall limit. */
const HOLD_LIMIT_MS = 20_000;

export async function startUpdateServer(): Promise<UpdateServer> {
  let current: Offer | null = null;
  let holdBytes: number | null = null;
  let release = () => {};
  let released = Promise.resolve();
  let announceHeld = () => {};
  let held = new Promise<void>((done) => (announceHeld = done));
  const requests: string[] = [];
  let origin = "";

  const server: Server = createServer((req, res) => {
    const path = new URL(req.url ?? "/", "http://server").pathname;
    requests.push(path);
    if (req.method !== "GET") {
      res.writeHead(405).end();
      return;
    }
    if (path === `/update/${updaterTarget().replace("-", "/")}/latest.json`) {
      if (!current) {
        res.writeHead(404).end();
        return;
      }
      const manifest = {
        version: current.version,
        notes: current.notes,
        pub_date: current.pubDate,
        platforms: {
          [current.target ?? updaterTarget()]: { url: `${origin}/files/orvanta`, signature: current.signature },
        },
      };
      res.writeHead(200, { "content-type": "application/json" }).end(JSON.stringify(manifest));
      return;
    }
    if (path === "/files/orvanta" && current) {
      const build = current.build;
      res.writeHead(200, { "content-type": "application/octet-stream", "content-length": String(build.length) });
      if (holdBytes === null || holdBytes >= build.length) {
        res.end(build);
        return;
      }
      const cut = holdBytes;
      res.write(build.subarray(0, cut), () => announceHeld());
      const limit = setTimeout(release, HOLD_LIMIT_MS);
      void released.then(() => {
        clearTimeout(limit);
        res.end(build.subarray(cut));
      });
      return;
    }
    res.writeHead(404).end();
  });
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  origin = `http://127.0.0.1:${(server.address() as AddressInfo).port}`;

  return {
    endpoint: `${origin}/update/{{target}}/{{arch}}/latest.json`,
    requests,
    offer(offer) {
      current = offer;
    },
    holdAfter(bytes) {
      holdBytes = bytes;
      released = new Promise<void>((done) => (release = done));
      held = new Promise<void>((done) => (announceHeld = done));
    },
    held: () => held,
    release: () => release(),
    close: () =>
      new Promise<void>((done) => {
        release();
        server.close(() => done());
        server.closeAllConnections();
      }),
  };
}
