import { describe, expect, it } from "vitest";
import { mergeSession, sessionStatus, type StatusInputs } from "./session-state";

const accountWithUser = { session: { id: "s1" }, user: { id: "u1", name: "Ada" } };
const validUser = { user: { id: "u1", email: "ada@example.com" } };
const rejected = { error: "Invalid token: signature" };

describe("the session status", () => {
  const settled = { accountPending: false, validationOver: true, account: null, validated: null };
  it.each<[string, StatusInputs, string]>([
    ["both sources pending", { ...settled, accountPending: true, validationOver: false }, "loading"],
    ["the account session still being fetched", { ...settled, accountPending: true }, "loading"],
    ["the token still being validated", { ...settled, validationOver: false }, "loading"],
    ["nobody, both settled", settled, "unauthenticated"],
    ["an account session with a user", { ...settled, account: accountWithUser }, "authenticated"],
    ["an account session without a user", { ...settled, account: { session: { id: "s1" } } }, "unauthenticated"],
    ["a validated token", { ...settled, validated: validUser }, "authenticated"],
    [
      "a validated token while the account session is still fetched",
      { ...settled, accountPending: true, validated: validUser },
      "authenticated",
    ],
    [
      "a validated token while a newer token is validated",
      { ...settled, validationOver: false, validated: validUser },
      "authenticated",
    ],
    ["a rejected token and no account session", { ...settled, validated: rejected }, "unauthenticated"],
    [
      "a rejected token beside an account session with a user",
      { ...settled, account: accountWithUser, validated: rejected },
      "authenticated",
    ],
  ])("with %s is %s", (_case, inputs, expected) => {
    expect(sessionStatus(inputs)).toBe(expected);
  });
});

describe("the merged session", () => {
  it("is never null: without any source it holds an empty user", () => {
    expect(mergeSession(null, null, undefined)).toEqual({ user: {} });
  });

  it("overlays the validated payload on the account session and merges the users member by member, the profile last", () => {
    const account = {
      session: { id: "s1", expiresAt: "2030-01-01" },
      user: { id: "u1", name: "Account name", image: "a.png" },
    };
    const validated = { user: { id: "u1", name: "Token name", email: "ada@example.com" }, iat: 1 };
    const profile = {
      name: "Profile name",
      boxAdress: "http://10.0.0.2:3001",
      company: { boxAdress: "http://box.company" },
    };
    expect(mergeSession(account, validated, profile)).toEqual({
      session: { id: "s1", expiresAt: "2030-01-01" },
      iat: 1,
      user: {
        id: "u1",
        name: "Profile name",
        image: "a.png",
        email: "ada@example.com",
        boxAdress: "http://10.0.0.2:3001",
        company: { boxAdress: "http://box.company" },
      },
    });
  });

  it("keeps a rejected payload's error beside the account session's user", () => {
    expect(mergeSession(accountWithUser, rejected, undefined)).toEqual({
      session: { id: "s1" },
      error: "Invalid token: signature",
      user: { id: "u1", name: "Ada" },
    });
  });
});
