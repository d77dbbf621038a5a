// When a message view must be rebuilt: the comparison its memo uses.

import type { Message, MessagePart } from "./message";

export interface MessageViewKey {
  message: Message;
  /** The status is "streaming" and this is the last message. */
  isLoading: boolean;
}

/** Deep equality of JSON-like values. */
export function deepEqual(a: unknown, b: unknown): boolean {
  if (Object.is(a, b)) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (a instanceof Date || b instanceof Date) {
    return a instanceof Date && b instanceof Date && a.getTime() === b.getTime();
  }
  if (Array.isArray(a)) {
    const other = b as unknown[];
    if (a.length !== other.length) return false;
    for (let i = 0; i < a.length; i++) if (!deepEqual(a[i], other[i])) return false;
    return true;
  }
  const ka = Object.keys(a);
  const kb = Object.keys(b);
  if (ka.length !== kb.length) return false;
  for (const key of ka) {
    if (!Object.prototype.hasOwnProperty.call(b, key)) return false;
    if (!deepEqual((a as Record<string, unknown>)[key], (b as Record<string, unknown>)[key])) return false;
  }
  return true;
}

/**
 * Two parts show the same: tool invocations when call id, tool name and state match (and, both
 * answered, the result); every other part when deeply equal.
 */
export function samePart(a: MessagePart, b: MessagePart): boolean {
  if (a === b) return true;
  if (a.type !== b.type) return false;
  if (a.type === "tool-invocation" && b.type === "tool-invocation") {
    const x = a.toolInvocation;
    const y = b.toolInvocation;
    if (x.toolCallId !== y.toolCallId || x.toolName !== y.toolName || x.state !== y.state) return false;
    if (x.state === "result" && y.state === "result") return deepEqual(x.result, y.result);
    return true;
  }
  return deepEqual(a, b);
}

/**
 * True when the view may stay as it is: same loading flag, id and number of parts, and every part
 * the same by `samePart`.
 */
export function sameMessageView(prev: MessageViewKey, next: MessageViewKey): boolean {
  if (prev.isLoading !== next.isLoading) return false;
  if (prev.message === next.message) return true;
  if (prev.message.id !== next.message.id) return false;
  const a = prev.message.parts;
  const b = next.message.parts;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (!samePart(a[i]!, b[i]!)) return false;
  return true;
}
