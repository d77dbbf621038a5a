import { randomBytes, randomInt } from "node:crypto";
import type { Clock } from "./clock.js";

/** Randomness for data (ids, simulated figures). Tokens never use this: see account/tokens.ts. */
export interface Random {
  /** A number in [0, 1). */
  next(): number;
  int(maxExclusive: number): number;
  bytes(n: number): Buffer;
}

export const systemRandom: Random = {
  next: () => randomInt(0, 2 ** 48) / 2 ** 48,
  int: (max) => randomInt(0, Math.max(1, max)),
  bytes: (n) => randomBytes(n),
};

/** mulberry32: small, fast and fully determined by its seed. */
export function seededRandom(seed: number): Random {
  let state = seed >>> 0;
  const next = (): number => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return {
    next,
    int: (max) => Math.floor(next() * Math.max(1, max)),
    bytes: (n) => Buffer.from(Array.from({ length: n }, () => Math.floor(next() * 256))),
  };
}

/**
 * Identifiers in the form of a BSON ObjectId (24 hex digits): 4 bytes of
 * seconds, 5 bytes fixed per process, 3 bytes of a counter. They sort by
 * creation time and never repeat within one run.
 */
export class IdFactory {
  readonly #clock: Clock;
  readonly #process: Buffer;
  #counter: number;

  constructor(clock: Clock, random: Random) {
    this.#clock = clock;
    this.#process = random.bytes(5);
    this.#counter = random.int(0xffffff);
  }

  next(): string {
    const buf = Buffer.alloc(12);
    buf.writeUInt32BE(Math.floor(this.#clock.now() / 1000) >>> 0, 0);
    this.#process.copy(buf, 4);
    this.#counter = (this.#counter + 1) % 0x1000000;
    buf.writeUIntBE(this.#counter, 9, 3);
    return buf.toString("hex");
  }
}

export const OBJECT_ID = /^[0-9a-f]{24}$/;
