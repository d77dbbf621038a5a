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
  return codec.deserialize({ json: json as never, meta: meta }, { inPlace: true });
}
