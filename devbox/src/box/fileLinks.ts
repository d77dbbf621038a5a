import { createHmac, timingSafeEqual } from "node:crypto";
import type { Clock } from "../clock.js";

/** How long an address asked for to open a file now is good for. */
export const OPEN_FILE_TTL_MS = 10 * 60 * 1000;
/** How long a file cited in a chat reply can be opened from the reply (as long as the storage's read addresses). */
export const CITATION_TTL_MS = 7 * 24 * 3600 * 1000;

export class FileLinkError extends Error {}

/**
 * Signed addresses of a collection's files, for the places that open a file without sending a
 * header (the user's browser or default viewer). An address names the file, the user it was made
 * for and when it expires; it opens the file only while that user may still read the collection.
 */
export class FileLinks {
  readonly #key: Buffer;

  constructor(
    secret: Uint8Array,
    private readonly clock: Clock,
  ) {
    this.#key = createHmac("sha256", Buffer.from(secret)).update("file-links").digest();
  }

  /** The query that makes "/files" + `treePath` open for `userId` until `ttlMs` from now. */
  sign(treePath: string, userId: string, ttlMs: number): { query: string; expiresAt: Date } {
    const expires = this.clock.now() + ttlMs;
    const query = new URLSearchParams({ user: userId, expires: String(expires) });
    query.set("signature", this.#sign(treePath, userId, expires).toString("base64url"));
    return { query: query.toString(), expiresAt: new Date(expires) };
  }

  /** The user the address was made for; throws when it is forged, made for another file or expired. */
  verify(treePath: string, query: URLSearchParams): string {
    const userId = query.get("user") ?? "";
    const expires = Number(query.get("expires"));
    const given = Buffer.from(query.get("signature") ?? "", "base64url");
    const expected = this.#sign(treePath, userId, expires);
    if (!userId || !Number.isFinite(expires) || given.length !== expected.length || !timingSafeEqual(given, expected))
      throw new FileLinkError("This file address is not valid");
    if (expires <= this.clock.now()) throw new FileLinkError("This file address has expired: open the file again");
    return userId;
  }

  #sign(treePath: string, userId: string, expires: number): Buffer {
    return createHmac("sha256", this.#key).update(`GET\n${treePath}\n${userId}\n${expires}`).digest();
  }
}

/** The address path of a file of the box's file tree: "/files" + the path, each segment encoded. */
export function fileAddressPath(treePath: string): string {
  return `/files${treePath
    .split("/")
    .map((segment) => encodeURIComponent(segment))
    .join("/")}`;
}
