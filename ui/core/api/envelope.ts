// The value envelope every procedure input and result travels in: `json` plus an optional `meta`
// with `values` (annotations of replaced values) and `referentialEqualities`.
//
// superjson does the walking. Newer superjson also writes a version member `v` into `meta` and,
// from version 1 on, doubles backslashes in annotation paths. The wire form has no version: its
// paths escape only the dot ("a\.b"). So on the way out `v` is dropped and paths are rewritten to
// that form; on the way in an envelope without `v` is read as that form, which is what superjson
// does for a missing version.

import { SuperJSON } from "superjson";

export interface EnvelopeMeta {
  values?: unknown;
  referentialEqualities?: unknown;
}

export interface ValueEnvelope {
  json: unknown;
  meta?: EnvelopeMeta;
}

// A private instance: nothing registered elsewhere (classes, symbols, custom types) can add an
// annotation the wire does not know, and unknown annotations fail decoding.
const codec = new SuperJSON();

/** Rewrites a versioned annotation path ("\\" for a backslash, "\." for a dot) to the wire's form. */
function toWirePath(path: string): string {
  return !path.includes("\\") ? path : path.replace(/\\([\\.])/g, (_m, c: string) => (c === "." ? "\\." : "\\"));
}

function rewriteValueTree(tree: unknown): unknown {
  if (Array.isArray(tree)) {
    // [annotation] or [annotation, {relative path: tree}]
    return tree.length === 2 ? [tree[0], rewriteValueTree(tree[1])] : tree;
  }
  if (tree !== null && typeof tree === "object") {
    const out: Record<string, unknown> = {};
    for (const [path, child] of Object.entries(tree)) out[toWirePath(path)] = rewriteValueTree(child);
    return out;
  }
  return tree;
}

function rewritePathMap(map: unknown): unknown {
  if (map === null || typeof map !== "object" || Array.isArray(map)) return map;
  const out: Record<string, unknown> = {};
  for (const [path, others] of Object.entries(map)) {
    out[toWirePath(path)] = Array.isArray(others)
      ? others.map((p: unknown) => (typeof p === "string" ? toWirePath(p) : p))
      : others;
  }
  return out;
}

function rewriteEqualities(equalities: unknown): unknown {
  if (Array.isArray(equalities)) {
    // [paths equal to the root] or [paths equal to the root, {path: other paths}]
    const [root, rest] = equalities as [unknown, unknown];
    const rootPaths = Array.isArray(root)
      ? root.map((p: unknown) => (typeof p === "string" ? toWirePath(p) : p))
      : root;
    return equalities.length === 2 ? [rootPaths, rewritePathMap(rest)] : [rootPaths];
  }
  return rewritePathMap(equalities);
}

/**
 * Wraps a value in the envelope. Throws, before anything is sent, when the value holds a member
 * named `__proto__`, `constructor` or `prototype`.
 */
export function encodeEnvelope(value: unknown): ValueEnvelope {
  const { json, meta } = codec.serialize(value);
  if (!meta) return { json };
  const wireMeta: EnvelopeMeta = {};
  if (meta.values !== undefined) wireMeta.values = rewriteValueTree(meta.values);
  if (meta.referentialEqualities !== undefined) {
    wireMeta.referentialEqualities = rewriteEqualities(meta.referentialEqualities);
  }
  return { json, meta: wireMeta };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

// The annotations almost every response carries, and what each turns its json value into. An
// envelope holding only these, under plain paths, is decoded by `decodeCommon` below.
const COMMON = new Map<unknown, (value: unknown) => unknown>([
  ["Date", (value) => new Date(value as string)],
  ["undefined", () => undefined],
  ["number", (value) => Number(value)],
  ["bigint", (value) => BigInt(value as string)],
]);

/** A plain annotation path: not empty and without escapes. */
function isPlainPath(path: string): boolean {
  return path !== "" && !path.includes("\\");
}

/**
 * Lists the annotations of a value-annotation tree below `above` as full paths, each with what it
 * does. False when the tree holds anything but common annotations under plain paths.
 */
function commonAnnotations(
  tree: unknown,
  above: string,
  paths: string[],
  conversions: ((value: unknown) => unknown)[],
): boolean {
  if (Array.isArray(tree)) {
    const to = tree.length === 1 ? COMMON.get(tree[0]) : undefined;
    if (!to) return false;
    paths.push(above);
    conversions.push(to);
    return true;
  }
  if (tree === null || typeof tree !== "object") return false;
  for (const path in tree) {
    if (!isPlainPath(path)) return false;
    const child = (tree as Record<string, unknown>)[path];
    if (!commonAnnotations(child, above === "" ? path : `${above}.${path}`, paths, conversions)) return false;
  }
  return true;
}

function isCommonEqualities(equalities: unknown): equalities is Record<string, unknown[]> {
  if (!isRecord(equalities)) return false;
  for (const path in equalities) {
    const others = equalities[path];
    if (!isPlainPath(path) || !Array.isArray(others)) return false;
    for (const other of others) if (typeof other !== "string" || !isPlainPath(other)) return false;
  }
  return true;
}

/**
 * The member named by `path` from `start` to `end`: a canonical index ("0", "12", not "007") as a
 * number, which reads the same member of a record or an array, else the name. Throws for a member
 * named `__proto__`, `constructor` or `prototype`, as superjson does.
 */
function memberAt(path: string, start: number, end: number): string | number {
  const zeroLed = end - start > 1 && path.charCodeAt(start) === 48;
  if (end - start > 0 && end - start < 10 && !zeroLed) {
    let index = 0;
    let i = start;
    for (; i < end; i++) {
      const digit = path.charCodeAt(i) - 48;
      if (digit < 0 || digit > 9) break;
      index = index * 10 + digit;
    }
    if (i === end) return index;
  }
  const name = path.slice(start, end);
  if (name === "__proto__" || name === "constructor" || name === "prototype")
    throw new Error(`Annotation path through ${name}`);
  return name;
}

type Holder = Record<string | number, unknown>;

// Where `find` left the member a path names: the record holding it, and its name or index.
let foundHolder: Holder = {};
let foundMember: string | number = "";

/** Finds the record holding the member `path` names below `root`, and that member. */
function find(root: unknown, path: string): void {
  let node = root;
  let start = 0;
  for (;;) {
    if (node === null || typeof node !== "object") throw new Error("Annotation path leaves the value");
    const dot = path.indexOf(".", start);
    const member = memberAt(path, start, dot < 0 ? path.length : dot);
    if (dot < 0) {
      foundHolder = node as Holder;
      foundMember = member;
      return;
    }
    node = (node as Holder)[member];
    start = dot + 1;
  }
}

/**
 * Decodes an envelope whose annotations are all dates, undefined values, special numbers and big
 * integers under plain paths, with shared objects listed path by path: what every listing of the
 * box carries. Such an envelope holds no maps, sets or classes, so every path runs through plain
 * records and arrays, and each annotation is applied by reading its path once. superjson splits
 * every path into a new array and walks from the root again for each member, which for a listing
 * of 10,000 files with two dates each and one shared member was most of the decoding time.
 * Returns `undefined`, having changed nothing, for any other envelope.
 */
function decodeCommon(json: unknown, meta: Record<string, unknown>): { value: unknown } | undefined {
  if ("v" in meta) return undefined;
  const { values, referentialEqualities: equalities } = meta;
  const paths: string[] = [];
  const conversions: ((value: unknown) => unknown)[] = [];
  if (values !== undefined && !commonAnnotations(values, "", paths, conversions)) return undefined;
  if (equalities !== undefined && !isCommonEqualities(equalities)) return undefined;
  let value = json;
  try {
    for (let i = 0; i < paths.length; i++) {
      const path = paths[i]!;
      const to = conversions[i]!;
      if (path === "") {
        value = to(value);
        continue;
      }
      find(value, path);
      foundHolder[foundMember] = to(foundHolder[foundMember]);
    }
    if (equalities !== undefined) {
      for (const path in equalities) {
        find(value, path);
        const one = foundHolder[foundMember];
        for (const other of equalities[path]!) {
          find(value, other as string);
          foundHolder[foundMember] = one;
        }
      }
    }
  } finally {
    // Nothing of this value stays held once it is decoded, or refused.
    foundHolder = {};
  }
  return { value };
}

/**
 * Unwraps an envelope. Throws when it is not an envelope, when an annotation is unknown, or when
 * an annotation path runs through `__proto__`, `constructor` or `prototype`.
 *
 * The envelope's `json` is taken over and becomes the value: annotations are applied in place.
 * Envelopes come from freshly parsed responses that nothing else holds, and copying one first
 * costs more than decoding it: a listing of 10,000 files with two dates each decodes in about
 * 45 ms in place and 100 ms with the copy.
 */
export function decodeEnvelope(envelope: unknown): unknown {
  if (!isRecord(envelope) || !("json" in envelope)) throw new Error("Not a value envelope");
  const { json, meta } = envelope;
  if (meta === undefined || meta === null) return json;
  if (!isRecord(meta)) throw new Error("Malformed envelope meta");
  const common = decodeCommon(json, meta);
  if (common) return common.value;
  return codec.deserialize({ json: json as never, meta: meta }, { inPlace: true });
}
