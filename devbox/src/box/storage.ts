import { createHash, createHmac, timingSafeEqual } from "node:crypto";
import { mkdirSync, renameSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Clock } from "../clock.js";
import type { Db } from "../db.js";

const UPLOAD_TTL_MS = 15 * 60 * 1000;
const READ_TTL_MS = 7 * 24 * 3600 * 1000;
const DAY_MS = 24 * 3600 * 1000;

const PREFIX = /^[A-Za-z0-9_-]{1,64}$/;
const MEDIA_TYPE = /^[A-Za-z0-9!#$&^_.+-]{1,127}\/[A-Za-z0-9!#$&^_.+-]{1,127}$/;

export class StorageError extends Error {}

export interface StoredObject {
  readonly key: string;
  readonly contentType: string;
  readonly size: number;
  readonly file: string;
}

/** Splits and checks an object key "<prefix>/<name>"; the name is any text without slashes or control characters. */
export function parseKey(key: string): { prefix: string; name: string } {
  const slash = key.indexOf("/");
  const prefix = key.slice(0, slash);
  const name = key.slice(slash + 1);
  if (slash < 0 || !PREFIX.test(prefix))
    throw new StorageError("The path must be one folder name followed by a slash, such as docImage/");
  // eslint-disable-next-line no-control-regex
  if (name === "" || name.length > 255 || /[/\\\u0000-\u001f]/.test(name) || name === "." || name === "..") {
    throw new StorageError("The object name must be 1 to 255 characters without slashes");
  }
  return { prefix, name };
}

/** A media type without parameters, lower-cased; none at all counts as application/octet-stream. */
export function checkMediaType(contentType: string): string {
  const type = contentType.split(";")[0]!.trim().toLowerCase();
  if (type === "") return "application/octet-stream";
  if (!MEDIA_TYPE.test(type)) throw new StorageError("contentType must be a media type such as image/png");
  return type;
}

/**
 * The box's object storage, reached through signed addresses: an upload address
 * takes one PUT of the raw bytes with the signed content type; a read address
 * serves the object. Objects live under the data directory, named by a hash of
 * their key so no key can reach outside it.
 */
export class ObjectStorage {
  readonly #key: Buffer;
  readonly #spent = new Map<string, number>();

  constructor(
    private readonly dir: string,
    private readonly db: Db,
    private readonly clock: Clock,
    secret: Uint8Array,
    private readonly baseUrl: () => string,
  ) {
    this.#key = createHmac("sha256", Buffer.from(secret)).update("object-storage").digest();
  }

  uploadAddress(
    prefixWithSlash: string,
    name: string,
    contentType: string,
  ): { url: string; method: "PUT"; key: string; expiresAt: Date } {
    if (!prefixWithSlash.endsWith("/")) throw new StorageError("The path must end with a slash");
    const key = prefixWithSlash + name;
    parseKey(key);
    const type = checkMediaType(contentType);
    const expires = this.clock.now() + UPLOAD_TTL_MS;
    return { url: this.#address("PUT", key, type, expires), method: "PUT", key, expiresAt: new Date(expires) };
  }

  /** A read address for a stored object (stable for a day), or undefined when nothing is stored under the key. */
  readAddress(key: string): string | undefined {
    const object = this.get(key);
    if (!object) return undefined;
    const expires = Math.ceil((this.clock.now() + READ_TTL_MS) / DAY_MS) * DAY_MS;
    return this.#address("GET", key, "", expires);
  }

  /** Checks a signed request; a used upload address is refused. */
  verify(method: "GET" | "PUT", key: string, query: URLSearchParams): { contentType: string } {
    const expires = Number(query.get("X-Expires"));
    const contentType = query.get("X-Content-Type") ?? "";
    const signature = query.get("X-Signature") ?? "";
    const expected = this.#sign(method, key, contentType, expires);
    const given = Buffer.from(signature, "base64url");
    if (!Number.isFinite(expires) || given.length !== expected.length || !timingSafeEqual(given, expected)) {
      throw new StorageError("The signature of this address is not valid");
    }
    if (expires <= this.clock.now()) throw new StorageError("This address has expired");
    if (method === "PUT" && this.#spent.has(signature))
      throw new StorageError("This upload address has already been used");
    return { contentType };
  }

  put(key: string, contentType: string, data: Buffer, query: URLSearchParams): StoredObject {
    const { prefix, name } = parseKey(key);
    const folder = join(this.dir, prefix);
    mkdirSync(folder, { recursive: true });
    const file = join(folder, createHash("sha256").update(name).digest("hex"));
    const partial = `${file}.partial`;
    writeFileSync(partial, data);
    renameSync(partial, file);
    this.db
      .prepare(
        `INSERT INTO storage_objects (key, content_type, size, created_at) VALUES (?, ?, ?, ?)
         ON CONFLICT(key) DO UPDATE SET content_type = excluded.content_type, size = excluded.size, created_at = excluded.created_at`,
      )
      .run(key, contentType, data.length, this.clock.now());
    const signature = query.get("X-Signature") ?? "";
    this.#spent.set(signature, Number(query.get("X-Expires")));
    this.#sweep();
    return { key, contentType, size: data.length, file };
  }

  get(key: string): StoredObject | undefined {
    const row = this.db.prepare("SELECT content_type, size FROM storage_objects WHERE key = ?").get(key) as
      { content_type: string; size: number } | undefined;
    if (!row) return undefined;
    const { prefix, name } = parseKey(key);
    return {
      key,
      contentType: row.content_type,
      size: row.size,
      file: join(this.dir, prefix, createHash("sha256").update(name).digest("hex")),
    };
  }

  delete(key: string): void {
    const object = this.get(key);
    if (!object) return;
    rmSync(object.file, { force: true });
    this.db.prepare("DELETE FROM storage_objects WHERE key = ?").run(key);
  }

  #address(method: "GET" | "PUT", key: string, contentType: string, expires: number): string {
    const { prefix, name } = parseKey(key);
    const query = new URLSearchParams({ "X-Expires": String(expires) });
    if (contentType) query.set("X-Content-Type", contentType);
    query.set("X-Signature", this.#sign(method, key, contentType, expires).toString("base64url"));
    return `${this.baseUrl()}/storage/${prefix}/${encodeURIComponent(name)}?${query.toString()}`;
  }

  #sign(method: string, key: string, contentType: string, expires: number): Buffer {
    return createHmac("sha256", this.#key).update(`${method}\n${key}\n${contentType}\n${expires}`).digest();
  }

  #sweep(): void {
    const now = this.clock.now();
    for (const [signature, expires] of this.#spent) if (expires <= now) this.#spent.delete(signature);
  }
}
