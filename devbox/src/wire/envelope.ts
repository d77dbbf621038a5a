import SuperJSON from "superjson";

/**
 * The value envelope on the wire: `json` plus an optional `meta` holding only
 * `values` and `referentialEqualities`. superjson does the walking; this module
 * pins the wire form (no version member, dots-only path escaping) and checks
 * what arrives before superjson sees it.
 */
export interface Envelope {
  json: unknown;
  meta?: { values?: unknown; referentialEqualities?: unknown };
}

// A private instance: nothing registered, so no class or symbol can be revived.
const superjson = new SuperJSON();

const SCALAR_ANNOTATIONS = new Set(["undefined", "bigint", "Date", "Error", "regexp", "set", "map", "number", "URL"]);
const TYPED_ARRAYS = new Set([
  "Int8Array",
  "Uint8Array",
  "Uint8ClampedArray",
  "Int16Array",
  "Uint16Array",
  "Int32Array",
  "Uint32Array",
  "Float32Array",
  "Float64Array",
]);
const FORBIDDEN_SEGMENTS = new Set(["__proto__", "constructor", "prototype"]);

export class EnvelopeError extends Error {}

/** Encodes a value for the wire. */
export function encodeEnvelope(value: unknown): Envelope {
  const out = superjson.serialize(value) as { json: unknown; meta?: Record<string, unknown> };
  if (!out.meta) return { json: out.json };
  // superjson >= 2.2.2 escapes backslashes too and says so with `v: 1`; the wire
  // has no version and escapes dots only, so paths are rewritten to that form.
  const legacy = out.meta.v === undefined || out.meta.v === 0 ? (p: string) => p : toLegacyPath;
  const meta: Envelope["meta"] = {};
  if (out.meta.values !== undefined) meta.values = rewriteValueTree(out.meta.values, legacy);
  if (out.meta.referentialEqualities !== undefined) {
    meta.referentialEqualities = rewriteEqualities(out.meta.referentialEqualities, legacy);
  }
  return { json: out.json, meta };
}

/** Decodes one envelope, refusing anything outside the wire's forms. */
export function decodeEnvelope(raw: unknown): unknown {
  if (!isPlainObject(raw) || !Object.hasOwn(raw, "json")) {
    throw new EnvelopeError("Malformed value envelope: expected an object with a `json` member");
  }
  const meta = raw.meta;
  if (meta !== undefined && meta !== null) {
    if (!isPlainObject(meta)) throw new EnvelopeError("Malformed value envelope: `meta` must be an object");
    const version = meta.v;
    if (version !== undefined && version !== 0 && version !== 1) {
      throw new EnvelopeError("Malformed value envelope: unknown `meta` version");
    }
    const legacy = version !== 1;
    if (meta.values !== undefined) checkValueTree(meta.values, legacy, true);
    if (meta.referentialEqualities !== undefined) checkEqualities(meta.referentialEqualities, legacy);
  }
  try {
    return superjson.deserialize({ json: raw.json as never, meta: meta ?? undefined });
  } catch (err) {
    throw new EnvelopeError(`Malformed value envelope: ${err instanceof Error ? err.message : String(err)}`);
  }
}

function checkValueTree(tree: unknown, legacy: boolean, top: boolean): void {
  if (Array.isArray(tree)) {
    checkAnnotation(tree[0]);
    if (tree.length > 2) throw new EnvelopeError("Malformed value envelope: bad annotation node");
    if (tree[1] !== undefined) checkPathMap(tree[1], legacy);
    return;
  }
  if (top && isPlainObject(tree)) return checkPathMap(tree, legacy);
  throw new EnvelopeError("Malformed value envelope: bad `values` annotation tree");
}

function checkPathMap(map: unknown, legacy: boolean): void {
  if (!isPlainObject(map)) throw new EnvelopeError("Malformed value envelope: bad annotation paths");
  for (const [path, node] of Object.entries(map)) {
    checkPath(path, legacy);
    if (!Array.isArray(node)) throw new EnvelopeError("Malformed value envelope: bad annotation node");
    checkValueTree(node, legacy, false);
  }
}

function checkAnnotation(annotation: unknown): void {
  if (typeof annotation === "string" && SCALAR_ANNOTATIONS.has(annotation)) return;
  if (
    Array.isArray(annotation) &&
    annotation.length === 2 &&
    annotation[0] === "typed-array" &&
    typeof annotation[1] === "string" &&
    TYPED_ARRAYS.has(annotation[1])
  ) {
    return;
  }
  throw new EnvelopeError(`Malformed value envelope: unknown annotation ${JSON.stringify(annotation)}`);
}

function checkEqualities(eq: unknown, legacy: boolean): void {
  const checkList = (list: unknown): void => {
    if (!Array.isArray(list)) throw new EnvelopeError("Malformed value envelope: bad referential equalities");
    for (const p of list) checkPath(p, legacy);
  };
  if (Array.isArray(eq)) {
    checkList(eq[0]);
    if (eq[1] !== undefined) checkEqualities(eq[1], legacy);
    return;
  }
  if (!isPlainObject(eq)) throw new EnvelopeError("Malformed value envelope: bad referential equalities");
  for (const [path, list] of Object.entries(eq)) {
    checkPath(path, legacy);
    checkList(list);
  }
}

function checkPath(path: unknown, legacy: boolean): void {
  if (typeof path !== "string") throw new EnvelopeError("Malformed value envelope: a path must be text");
  for (const segment of splitPath(path, legacy)) {
    if (FORBIDDEN_SEGMENTS.has(segment)) {
      throw new EnvelopeError(`Malformed value envelope: the member name "${segment}" is not allowed`);
    }
  }
}

/** Splits an annotation path; `legacy` is the wire form (only `\.` is an escape). */
function splitPath(path: string, legacy: boolean): string[] {
  const segments: string[] = [];
  let current = "";
  for (let i = 0; i < path.length; i++) {
    const ch = path[i];
    const next = path[i + 1];
    if (ch === "\\" && next === ".") {
      current += ".";
      i++;
    } else if (ch === "\\" && !legacy && next === "\\") {
      current += "\\";
      i++;
    } else if (ch === ".") {
      segments.push(current);
      current = "";
    } else {
      current += ch;
    }
  }
  segments.push(current);
  return segments;
}

function toLegacyPath(path: string): string {
  return splitPath(path, false)
    .map((segment) => segment.replace(/\./g, "\\."))
    .join(".");
}

function rewriteValueTree(tree: unknown, rewrite: (p: string) => string): unknown {
  if (Array.isArray(tree)) {
    return tree.length > 1 ? [tree[0], rewritePathMap(tree[1], rewrite)] : tree;
  }
  return rewritePathMap(tree, rewrite);
}

function rewritePathMap(map: unknown, rewrite: (p: string) => string): unknown {
  if (!isPlainObject(map)) return map;
  return Object.fromEntries(Object.entries(map).map(([k, v]) => [rewrite(k), rewriteValueTree(v, rewrite)]));
}

function rewriteEqualities(eq: unknown, rewrite: (p: string) => string): unknown {
  const list = (l: unknown): unknown =>
    Array.isArray(l) ? l.map((p: unknown) => (typeof p === "string" ? rewrite(p) : p)) : l;
  if (Array.isArray(eq)) return eq.length > 1 ? [list(eq[0]), rewriteEqualities(eq[1], rewrite)] : [list(eq[0])];
  if (!isPlainObject(eq)) return eq;
  return Object.fromEntries(Object.entries(eq).map(([k, v]) => [rewrite(k), list(v)]));
}

function isPlainObject(v: unknown): v is Record<string, unknown> {
  if (typeof v !== "object" || v === null || Array.isArray(v)) return false;
  const proto: unknown = Object.getPrototypeOf(v);
  return proto === Object.prototype || proto === null;
}
