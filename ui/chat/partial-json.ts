// Reading a tool call's arguments while they stream: the JSON text received so far is parsed as it
// is, or else cut back to its last character that can stand and closed. The scan is one pass; the
// stack of open contexts is a persistent list, so remembering it at every kept character is free.

/** A parse that refuses what could reach an object's prototype. */
export type StrictParse = { ok: true; value: unknown } | { ok: false };

const BYTE_ORDER_MARK = 0xfeff;

function stripByteOrderMark(text: string): string {
  return text.charCodeAt(0) === BYTE_ORDER_MARK ? text.slice(1) : text;
}

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** An object with a key "__proto__", or a key "constructor" whose value has a key "prototype". */
function reachesPrototype(root: unknown): boolean {
  const pending: unknown[] = [root];
  while (pending.length > 0) {
    const value = pending.pop();
    if (Array.isArray(value)) {
      for (const item of value) if (typeof item === "object" && item !== null) pending.push(item);
      continue;
    }
    if (!isPlainObject(value)) continue;
    if (Object.prototype.hasOwnProperty.call(value, "__proto__")) return true;
    const constructorValue = Object.prototype.hasOwnProperty.call(value, "constructor") ? value.constructor : undefined;
    if (isPlainObject(constructorValue) && Object.prototype.hasOwnProperty.call(constructorValue, "prototype"))
      return true;
    for (const key of Object.keys(value)) {
      const member = value[key];
      if (typeof member === "object" && member !== null) pending.push(member);
    }
  }
  return false;
}

/** JSON.parse after a leading byte-order mark is dropped, refusing prototype-reaching keys. */
export function strictParseJson(text: string): StrictParse {
  const source = stripByteOrderMark(text);
  let value: unknown;
  try {
    value = JSON.parse(source);
  } catch {
    return { ok: false };
  }
  // A key can only be one of the refused ones if its letters, or an escape, are in the text.
  const suspicious = source.includes("__proto__") || source.includes("prototype") || source.includes("\\u");
  if (suspicious && reachesPrototype(value)) return { ok: false };
  return { ok: true, value };
}

// ---- repair ----

enum Context {
  TopLevel,
  TopLevelDone,
  ObjectStart,
  ObjectKey,
  ObjectKeyEscape,
  AfterKey,
  BeforeValue,
  ObjectAfterValue,
  ObjectAfterComma,
  ArrayStart,
  ArrayAfterValue,
  ArrayAfterComma,
  String,
  StringEscape,
  Number,
  Literal,
}

/** One open context; `literal` holds the letters of an unfinished true, false or null. */
interface Frame {
  readonly context: Context;
  readonly next: Frame | null;
  readonly literal?: string;
}

const LITERALS = ["true", "false", "null"] as const;

function push(next: Frame | null, context: Context, literal?: string): Frame {
  return literal === undefined ? { context, next } : { context, next, literal };
}

function isWhitespace(c: string): boolean {
  return c === " " || c === "\t" || c === "\n" || c === "\r";
}

function isDigit(c: string): boolean {
  return c >= "0" && c <= "9";
}

function isLiteralPrefix(text: string): boolean {
  return LITERALS.some((literal) => literal.startsWith(text));
}

/** What closes every context still open in `frame`, innermost first. */
function closers(frame: Frame | null): string {
  let out = "";
  for (let f = frame; f !== null; f = f.next) {
    switch (f.context) {
      case Context.String:
        out += '"';
        break;
      case Context.ObjectStart:
      case Context.BeforeValue:
      case Context.ObjectAfterValue:
      case Context.ObjectAfterComma:
      case Context.AfterKey:
        out += "}";
        break;
      case Context.ArrayStart:
      case Context.ArrayAfterValue:
      case Context.ArrayAfterComma:
        out += "]";
        break;
      case Context.Literal: {
        const letters = f.literal ?? "";
        const whole = LITERALS.find((literal) => literal.startsWith(letters));
        out += whole ? whole.slice(letters.length) : "";
        break;
      }
      default:
        break;
    }
  }
  return out;
}

/** How a scan ended: a whole value, a prefix of one, or text no value continues. */
type ScanEnd = "complete" | "incomplete" | "invalid";

/**
 * The text cut after its last character that can be kept, with closers for every context open
 * there. A half-written key, a lone minus sign, a trailing comma or an exponent without digits are
 * dropped; strings, containers and literals are closed.
 */
export function repairJson(text: string): string {
  return new JsonScanner().scan(text).repaired;
}

interface Scan {
  repaired: string;
  end: ScanEnd;
}

/**
 * The repair's scan, able to go on where it stopped when the text grows: streamed arguments are
 * scanned once in all, not once per delta. A leading byte-order mark is skipped.
 */
export class JsonScanner {
  private stack: Frame | null = push(null, Context.TopLevel);
  private kept = -1;
  private keptStack: Frame | null = this.stack;
  private next = 0;
  private start = 0;
  private broken = false;

  /** Scans `text`, which begins with everything given before. */
  scan(text: string): Scan {
    if (this.next === 0 && text.charCodeAt(0) === BYTE_ORDER_MARK) this.next = this.start = 1;
    if (!this.broken) this.resume(text);
    const repaired = text.slice(this.start, this.kept + 1) + closers(this.keptStack);
    return { repaired, end: this.broken ? "invalid" : scanEnd(this.stack, this.kept, text) };
  }

  private resume(text: string): void {
    let stack: Frame | null = this.stack;
    let kept = this.kept;
    let keptStack: Frame | null = this.keptStack;
    const keep = (index: number) => {
      kept = index;
      keptStack = stack;
    };

    /** Opens the value whose first character is `c`; false when no value starts with it. */
    const startValue = (c: string, index: number): boolean => {
      if (c === '"') stack = push(stack, Context.String);
      else if (c === "{") stack = push(stack, Context.ObjectStart);
      else if (c === "[") stack = push(stack, Context.ArrayStart);
      else if (isDigit(c)) stack = push(stack, Context.Number);
      else if (c === "-") {
        stack = push(stack, Context.Number);
        return true;
      } else if (c === "t" || c === "f" || c === "n") stack = push(stack, Context.Literal, c);
      else return false;
      keep(index);
      return true;
    };

    /** Replaces the innermost context. */
    const become = (context: Context) => {
      stack = push(stack!.next, context);
    };

    let i = this.next;
    scan: for (; i < text.length; i++) {
      const c = text[i]!;
      // A number or a literal ends at the first character that cannot continue it; that character
      // is then read again in the enclosing context.
      for (;;) {
        const frame: Frame = stack!;
        switch (frame.context) {
          case Context.TopLevel:
            if (isWhitespace(c)) continue scan;
            become(Context.TopLevelDone);
            if (!startValue(c, i)) break scan;
            continue scan;
          case Context.TopLevelDone:
            if (isWhitespace(c)) continue scan;
            break scan;
          case Context.ObjectStart:
            if (isWhitespace(c)) continue scan;
            if (c === "}") {
              stack = frame.next;
              keep(i);
              continue scan;
            }
            if (c !== '"') break scan;
            become(Context.AfterKey);
            stack = push(stack, Context.ObjectKey);
            continue scan;
          case Context.ObjectKey:
            if (c === "\\") stack = push(stack, Context.ObjectKeyEscape);
            else if (c === '"') stack = frame.next;
            continue scan;
          case Context.ObjectKeyEscape:
            stack = frame.next;
            continue scan;
          case Context.AfterKey:
            if (isWhitespace(c)) continue scan;
            if (c !== ":") break scan;
            become(Context.BeforeValue);
            continue scan;
          case Context.BeforeValue:
            if (isWhitespace(c)) continue scan;
            become(Context.ObjectAfterValue);
            if (!startValue(c, i)) break scan;
            continue scan;
          case Context.ObjectAfterValue:
            if (isWhitespace(c)) continue scan;
            if (c === ",") {
              become(Context.ObjectAfterComma);
              continue scan;
            }
            if (c !== "}") break scan;
            stack = frame.next;
            keep(i);
            continue scan;
          case Context.ObjectAfterComma:
            if (isWhitespace(c)) continue scan;
            if (c !== '"') break scan;
            become(Context.AfterKey);
            stack = push(stack, Context.ObjectKey);
            continue scan;
          case Context.ArrayStart:
            if (isWhitespace(c)) continue scan;
            if (c === "]") {
              stack = frame.next;
              keep(i);
              continue scan;
            }
            become(Context.ArrayAfterValue);
            if (!startValue(c, i)) break scan;
            continue scan;
          case Context.ArrayAfterValue:
            if (isWhitespace(c)) continue scan;
            if (c === ",") {
              become(Context.ArrayAfterComma);
              continue scan;
            }
            if (c !== "]") break scan;
            stack = frame.next;
            keep(i);
            continue scan;
          case Context.ArrayAfterComma:
            if (isWhitespace(c)) continue scan;
            become(Context.ArrayAfterValue);
            if (!startValue(c, i)) break scan;
            continue scan;
          case Context.String:
            // A lone backslash is not kept: closing the string right after it would escape the quote.
            if (c === "\\") stack = push(stack, Context.StringEscape);
            else {
              if (c === '"') stack = frame.next;
              keep(i);
            }
            continue scan;
          case Context.StringEscape:
            stack = frame.next;
            keep(i);
            continue scan;
          case Context.Number:
            if (isDigit(c)) {
              keep(i);
              continue scan;
            }
            if (c === "." || c === "e" || c === "E" || c === "+" || c === "-") continue scan;
            stack = frame.next;
            continue;
          case Context.Literal: {
            const letters = frame.literal ?? "";
            if (c >= "a" && c <= "z") {
              if (!isLiteralPrefix(letters + c)) break scan;
              stack = push(frame.next, Context.Literal, letters + c);
              keep(i);
              continue scan;
            }
            if (!(LITERALS as readonly string[]).includes(letters)) break scan;
            stack = frame.next;
            continue;
          }
        }
      }
    }
    this.broken = i < text.length;
    this.next = i;
    this.stack = stack;
    this.kept = kept;
    this.keptStack = keptStack;
  }
}

/** Whether the scan saw a whole value: nothing open but a finished number or literal at the top. */
function scanEnd(stack: Frame | null, kept: number, text: string): ScanEnd {
  if (stack === null) return "invalid";
  if (stack.context === Context.TopLevelDone) return "complete";
  if (stack.next?.context !== Context.TopLevelDone) return "incomplete";
  if (stack.context === Context.Number) return kept === text.length - 1 ? "complete" : "incomplete";
  if (stack.context === Context.Literal) {
    return (LITERALS as readonly string[]).includes(stack.literal ?? "") ? "complete" : "incomplete";
  }
  return "incomplete";
}

/** The arguments read from a partial JSON text, or `absent` when neither parse succeeds. */
export type PartialJson = { state: "parsed" | "repaired"; value: unknown } | { state: "absent" };

/**
 * Parses the text as it is; failing that, its repair; failing that, nothing. The scan comes first:
 * a text it finds unfinished cannot parse as it is, and a failed parse is costly (the parser
 * builds an error), so that parse is skipped then.
 */
export function parsePartialJson(text: string): PartialJson {
  return readScanned(text, new JsonScanner().scan(text));
}

function readScanned(text: string, scan: Scan): PartialJson {
  if (scan.end !== "incomplete") {
    const whole = strictParseJson(text);
    if (whole.ok) return { state: "parsed", value: whole.value };
  }
  const repaired = strictParseJson(scan.repaired);
  if (repaired.ok) return { state: "repaired", value: repaired.value };
  return { state: "absent" };
}

/** The arguments of one streaming call, read again as each delta arrives. */
export class PartialJsonReader {
  private text = "";
  private readonly scanner = new JsonScanner();

  /** Adds a delta; the same reading as `parsePartialJson` of all the text so far. */
  append(delta: string): PartialJson {
    this.text += delta;
    return readScanned(this.text, this.scanner.scan(this.text));
  }
}
