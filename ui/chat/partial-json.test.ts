import fc from "fast-check";
import { describe, expect, it } from "vitest";
import { parsePartialJson, PartialJsonReader, repairJson, strictParseJson } from "./partial-json";

describe("partial JSON repair", () => {
  it.each([
    ['{"city":"Ro', { city: "Ro" }],
    ['{"a":1,"b', { a: 1 }],
    ["[1,2,", [1, 2]],
    ['{"ok":tr', { ok: true }],
    ['{"n":-', {}],
    // Keys are dropped until their value starts; so is a comma no value follows.
    ['{"a"', {}],
    ['{"a":', {}],
    ['{"a":1,', { a: 1 }],
    ['{"a": {"b": [1, {"c": nu', { a: { b: [1, { c: null }] } }],
    ["[f", [false]],
    ['["x", tr', ["x", true]],
    // Numbers keep a point, an exponent or a sign only once a digit follows it.
    ["[1.", [1]],
    ["[1.5", [1.5]],
    ["[2e", [2]],
    ["[2e-", [2]],
    ["[2e-3", [0.002]],
    ["[-", []],
    ["[-4", [-4]],
    // A backslash waits for the character it escapes.
    ['{"q":"a\\', { q: "a" }],
    ['{"q":"a\\"', { q: 'a"' }],
    ['{"q":"a\\n', { q: "a\n" }],
    ['"half', "half"],
    ["  [  ", []],
    ['{"a":[]', { a: [] }],
    ['{"a":{}', { a: {} }],
  ])("%s reads as %j", (text, value) => {
    const parsed = parsePartialJson(text);
    expect(parsed).toEqual({ state: "repaired", value });
  });

  it.each([
    ['{"city":"Rome"}', { city: "Rome" }],
    ["null", null],
    ["\uFEFF[1]", [1]],
  ])("a complete text %j parses as it is", (text, value) => {
    expect(parsePartialJson(text)).toEqual({ state: "parsed", value });
  });

  it.each(["", "   ", "-", "}", '{"a":"\\u00', "x"])("%j gives no arguments", (text) => {
    expect(parsePartialJson(text)).toEqual({ state: "absent" });
  });

  it("cuts back to the last character that can stand and closes what is open there", () => {
    expect(repairJson('{"a":[1,{"b":"c')).toBe('{"a":[1,{"b":"c"}]}');
    expect(repairJson('{"a":1,"bb":tr')).toBe('{"a":1,"bb":true}');
    expect(repairJson('{"a":1,"bb"')).toBe('{"a":1}');
  });
});

describe("the strict parse", () => {
  it.each([
    ['{"__proto__":{"admin":true}}'],
    ['{"a":[{"__proto__":1}]}'],
    ['{"constructor":{"prototype":{"admin":true}}}'],
    // An escaped key is the same key once parsed.
    ['{"\\u005f_proto__":{"admin":true}}'],
    ['{"x":{"constructor":{"\\u0070rototype":1}}}'],
  ])("refuses %s, as a whole and as a partial text", (text) => {
    expect(strictParseJson(text)).toEqual({ ok: false });
    expect(parsePartialJson(text)).toEqual({ state: "absent" });
    expect(parsePartialJson(text.slice(0, -1))).toEqual({ state: "absent" });
    expect(({} as Record<string, unknown>).admin).toBeUndefined();
  });

  it.each([
    ['{"constructor":"x"}', { constructor: "x" }],
    ['{"constructor":{"name":"x"}}', { constructor: { name: "x" } }],
    ['{"prototype":{"a":1}}', { prototype: { a: 1 } }],
  ])("accepts %s", (text, value) => {
    const parsed = strictParseJson(text);
    expect(parsed.ok && parsed.value).toEqual(value);
  });

  it("drops a leading byte-order mark only", () => {
    expect(strictParseJson('\uFEFF{"a":1}')).toEqual({ ok: true, value: { a: 1 } });
    expect(strictParseJson('\uFEFF\uFEFF{"a":1}')).toEqual({ ok: false });
  });
});

describe("any prefix of a valid JSON text", () => {
  const texts = fc
    .tuple(fc.jsonValue(), fc.constantFrom(undefined, 0, 2))
    .map(([value, indent]) => JSON.stringify(value, null, indent));

  it("repairs to a value or to nothing, and never throws", () => {
    fc.assert(
      fc.property(texts, (text) => {
        for (let end = 0; end <= text.length; end++) {
          const parsed = parsePartialJson(text.slice(0, end));
          if (parsed.state !== "absent") expect(JSON.stringify(parsed.value)).toBeTypeOf("string");
        }
        const whole = parsePartialJson(text);
        const refused = /__proto__|constructor|prototype/.test(text);
        if (!refused) expect(whole).toEqual({ state: "parsed", value: JSON.parse(text) });
      }),
      { numRuns: 300 },
    );
  });

  it("without escapes, repairs to a value once anything beyond a lone minus sign has arrived", () => {
    fc.assert(
      fc.property(
        texts.filter((text) => !text.includes("\\") && !/__proto__|constructor/.test(text)),
        (text) => {
          for (let end = 1; end <= text.length; end++) {
            const prefix = text.slice(0, end);
            const parsed = parsePartialJson(prefix);
            if (prefix.trim() === "" || prefix.trim() === "-") expect(parsed.state).toBe("absent");
            else expect(parsed.state, prefix).not.toBe("absent");
          }
        },
      ),
      { numRuns: 300 },
    );
  });

  it("read delta by delta, reads as the whole text so far does", () => {
    fc.assert(
      fc.property(texts, fc.array(fc.nat(), { maxLength: 12 }), (text, cuts) => {
        const points = [...new Set(cuts.map((c) => c % (text.length + 1)))].sort((a, b) => a - b);
        const reader = new PartialJsonReader();
        let from = 0;
        for (const to of [...points, text.length]) {
          expect(reader.append(text.slice(from, to))).toEqual(parsePartialJson(text.slice(0, to)));
          from = to;
        }
      }),
      { numRuns: 300 },
    );
  });
});
