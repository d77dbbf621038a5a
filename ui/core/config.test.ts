import { describe, expect, it } from "vitest";
import { createEndpointConfig, defaultBoxAddress, initialBoxAddress, normalizeUrl } from "./config";

describe("endpoint configuration", () => {
  it.each([
    ["https://auth.example.com", "https://auth.example.com"],
    ["https://auth.example.com/", "https://auth.example.com"],
    ["https://auth.example.com///", "https://auth.example.com"],
    ["https://auth.example.com/base/", "https://auth.example.com/base"],
    ["", ""],
  ])("normalizeUrl(%j) is %j", (input, expected) => {
    expect(normalizeUrl(input)).toBe(expected);
  });

  it("never doubles the slash before the account server's paths", () => {
    const config = createEndpointConfig("https://auth.example.com//");
    expect(config).toEqual({
      authServerUrl: "https://auth.example.com",
      authApiUrl: "https://auth.example.com/api/auth",
      jwtValidationUrl: "https://auth.example.com/api/jwt",
    });
    expect(Object.isFrozen(config)).toBe(true);
  });
});

describe("initial box address", () => {
  const storage = (value: string | null) => ({ getItem: () => value });

  it.each([
    ["nothing stored", null, defaultBoxAddress],
    ["an empty text stored", "", defaultBoxAddress],
    ["an address stored", "http://10.0.0.5:8080", "http://10.0.0.5:8080"],
  ])("with %s", (_, stored, expected) => {
    expect(initialBoxAddress(storage(stored))).toBe(expected);
  });

  it("is plain HTTP to the default network name without a trailing slash", () => {
    expect(defaultBoxAddress).toMatch(/^http:\/\/[^/]+$/);
  });
});
