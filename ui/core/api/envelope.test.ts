// @vitest-environment node
import { SuperJSON } from "superjson";
import { describe, expect, it } from "vitest";
import { decodeEnvelope, encodeEnvelope } from "./envelope";

const shared = { n: 1 };

describe("value envelope", () => {
  it.each([
    ["a plain record", { a: "x", b: [1, true, null] }, { json: { a: "x", b: [1, true, null] } }],
    ["undefined", undefined, { json: null, meta: { values: ["undefined"] } }],
    ["a big integer", 12345678901234567890n, { json: "12345678901234567890", meta: { values: ["bigint"] } }],
    [
      "a date",
      new Date(Date.UTC(2024, 0, 2, 3, 4, 5, 6)),
      { json: "2024-01-02T03:04:05.006Z", meta: { values: ["Date"] } },
    ],
    ["a regular expression", /a.b/gi, { json: "/a.b/gi", meta: { values: ["regexp"] } }],
    ["a set", new Set([1, 2]), { json: [1, 2], meta: { values: ["set"] } }],
    [
      "NaN, infinities and -0",
      [NaN, Infinity, -Infinity, -0],
      {
        json: ["NaN", "Infinity", "-Infinity", "-0"],
        meta: { values: { 0: ["number"], 1: ["number"], 2: ["number"], 3: ["number"] } },
      },
    ],
    ["a URL", new URL("http://box.local/a"), { json: "http://box.local/a", meta: { values: ["URL"] } }],
    ["a typed array", new Uint8Array([1, 2]), { json: [1, 2], meta: { values: [["typed-array", "Uint8Array"]] } }],
    [
      "an error",
      Object.assign(new Error("boom"), { name: "Error" }),
      { json: { name: "Error", message: "boom" }, meta: { values: ["Error"] } },
    ],
    [
      "a map of dates",
      new Map([["k", new Date(0)]]),
      { json: [["k", "1970-01-01T00:00:00.000Z"]], meta: { values: ["map", { "0.1": ["Date"] }] } },
    ],
    [
      "member names with a dot and a backslash",
      { "a.b": undefined, "c\\d": undefined },
      { json: { "a.b": null, "c\\d": null }, meta: { values: { "a\\.b": ["undefined"], "c\\d": ["undefined"] } } },
    ],
    [
      "one object at two places",
      { x: shared, y: [shared] },
      { json: { x: { n: 1 }, y: [{ n: 1 }] }, meta: { referentialEqualities: { x: ["y.0"] } } },
    ],
  ])("wraps %s with only json and meta", (_name, value, envelope) => {
    expect(encodeEnvelope(value)).toEqual(envelope);
    expect(decodeEnvelope(JSON.parse(JSON.stringify(envelope)))).toEqual(value);
  });

  it("restores shared instances as one object", () => {
    const decoded = decodeEnvelope({
      json: { x: { n: 1 }, y: [{ n: 1 }] },
      meta: { referentialEqualities: { x: ["y.0"] } },
    }) as {
      x: object;
      y: object[];
    };

    expect(decoded.y[0]).toBe(decoded.x);
  });

  it("reads member names with a dot or a backslash written as the wire writes them", () => {
    const key = "e\\.f";
    const envelope = JSON.parse(JSON.stringify(encodeEnvelope({ [key]: new Date(1) })));

    expect(decodeEnvelope(envelope)).toEqual({ [key]: new Date(1) });
  });

  it("takes the json over instead of copying it", () => {
    const plain = { json: { rows: [{ id: "a" }] } };
    expect(decodeEnvelope(plain)).toBe(plain.json);
    const dated = { json: { rows: [{ at: "1970-01-01T00:00:00.000Z" }] }, meta: { values: { "rows.0.at": ["Date"] } } };
    const decoded = decodeEnvelope(dated) as { rows: { at: Date }[] };
    expect(decoded).toBe(dated.json);
    expect(decoded.rows[0]?.at).toEqual(new Date(0));
  });

  // Listings are decoded by a walk of our own when they carry only common annotations, and by
  // superjson otherwise; both must give what superjson gives for the same envelope.
  const listing = Array.from({ length: 40 }, (_, i) => ({
    id: `f${i}`,
    createdAt: new Date(i * 1000),
    done: i % 3 === 0 ? undefined : true,
    parentSegments: [] as string[],
  }));
  const segments = ["a", "b"];
  for (const row of listing) row.parentSegments = segments;
  it.each([
    ["a listing with dates, undefined members and one shared array", listing],
    ["nested records and arrays", { page: { rows: [[new Date(5), undefined], { n: -Infinity }] }, big: [7n] }],
    ["a common annotation beside a set", { at: new Date(1), tags: new Set(["x"]) }],
    ["dates inside a map", { m: new Map([["k", new Date(2)]]), at: new Date(3) }],
    [
      "a shared date",
      (() => {
        const at = new Date(4);
        return { a: at, b: [at] };
      })(),
    ],
    ["member names that look like indices", { "12": new Date(6), "007": new Date(7), rows: { "3": undefined } }],
  ])("decodes %s as superjson does", (_name, value) => {
    const wire = () => JSON.parse(JSON.stringify(encodeEnvelope(value))) as { json: never; meta: never };
    const ours = decodeEnvelope(wire());
    expect(ours).toEqual(new SuperJSON().deserialize(wire()));
    expect(ours).toEqual(value);
  });

  it("gives shared members one instance and refuses a path that leaves the value", () => {
    const decoded = decodeEnvelope(JSON.parse(JSON.stringify(encodeEnvelope(listing)))) as typeof listing;
    expect(decoded[39]!.parentSegments).toBe(decoded[0]!.parentSegments);
    expect(decoded[1]!.createdAt).toEqual(new Date(1000));
    expect(() => decodeEnvelope({ json: { a: 1 }, meta: { values: { "a.b.c": ["Date"] } } })).toThrow(
      "Annotation path leaves the value",
    );
  });

  it("still reads an envelope that carries a version member", () => {
    expect(decodeEnvelope({ json: { "c\\d": null }, meta: { values: { "c\\\\d": ["undefined"] }, v: 1 } })).toEqual({
      "c\\d": undefined,
    });
  });

  it.each([
    ["__proto__", JSON.parse('{"__proto__":{"polluted":true}}')],
    ["constructor", { constructor: 1 }],
    ["prototype", { deep: [{ prototype: 1 }] }],
  ])("refuses to encode a member named %s", (_name, value) => {
    expect(() => encodeEnvelope(value)).toThrow();
  });

  it.each([
    ["not an object", 5],
    ["without json", { meta: {} }],
    ["with a meta that is not an object", { json: 1, meta: "x" }],
    ["with an unknown annotation", { json: 1, meta: { values: ["symbol"] } }],
    ["with an unregistered class", { json: {}, meta: { values: [["class", "User"]] } }],
    ["with a path through __proto__", { json: {}, meta: { values: { "__proto__.polluted": ["undefined"] } } }],
    [
      "with an equality through constructor",
      { json: { a: {} }, meta: { referentialEqualities: { a: ["constructor.prototype.x"] } } },
    ],
  ])("refuses to decode an envelope %s", (_name, envelope) => {
    expect(() => decodeEnvelope(envelope)).toThrow();
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
  });
});
