import { describe, expect, it } from "vitest";
import { linkVerdict } from "./SignInLinkGuard";

describe("what the account server's answer about a link's token means", () => {
  it.each([
    [
      "a user with an id",
      { kind: "reply", payload: { user: { id: "u1", name: "Ada" } }, rejected: false },
      "confirmed",
    ],
    ["an error", { kind: "reply", payload: { error: "Token expired" }, rejected: true }, "refused"],
    ["a user without an id", { kind: "reply", payload: { user: { name: "Ada" } }, rejected: false }, "refused"],
    ["no object at all", { kind: "reply", payload: null, rejected: false }, "refused"],
    ["a plain-text refusal", { kind: "failed", forget: true, reason: "HTTP 401" }, "refused"],
    ["no answer", { kind: "failed", forget: false, reason: "Failed to fetch" }, "unchecked"],
    ["a body that says nothing", { kind: "failed", forget: false, reason: "HTTP 502" }, "unchecked"],
  ] as const)("%s: %s", (_name, outcome, kind) => {
    expect(linkVerdict(outcome).kind).toBe(kind);
  });

  it("carries the account server's own text of a refusal, and the failure of an unanswered check", () => {
    expect(linkVerdict({ kind: "reply", payload: { error: "Token expired" }, rejected: true })).toEqual({
      kind: "refused",
      reason: "Token expired",
    });
    expect(linkVerdict({ kind: "failed", forget: false, reason: "Failed to fetch" })).toEqual({
      kind: "unchecked",
      reason: "Failed to fetch",
    });
  });
});
