import { afterEach, describe, expect, it, vi } from "vitest";
import { failedServices, probeHealth, typedBoxAddress } from "./probe";

afterEach(() => vi.restoreAllMocks());

const reply =
  (body: string, status = 200) =>
  async () =>
    new Response(body, { status });

describe("a health probe", () => {
  it.each([
    [
      "every service ok or not configured",
      reply('{"services":{"db":"ok","relay":"not_configured"},"server":{"v":1}}'),
      "reply",
      true,
    ],
    ["an empty service list", reply('{"services":{}}'), "reply", true],
    ["a service starting", reply('{"services":{"db":"ok","vector":"starting"}}'), "reply", false],
    ["a service in error", reply('{"services":{"db":"error"}}'), "reply", false],
    ["no service list", reply('{"server":{}}'), "reply", false],
    ["a status outside the 200 range", reply('{"services":{}}', 503), "refused", false],
    ["a body that is not JSON", reply("<html>proxy</html>"), "unreachable", false],
    ["a network failure", async () => Promise.reject(new TypeError("Failed to fetch")), "unreachable", false],
  ])("with %s", async (_case, answer, kind, healthy) => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    const fetchImpl = vi.fn(answer) as unknown as typeof fetch;
    const outcome = await probeHealth("http://box.test", fetchImpl);
    expect(outcome.kind).toBe(kind);
    expect(outcome.kind === "reply" && outcome.healthy).toBe(healthy);
    expect(vi.mocked(fetchImpl).mock.calls[0]?.[0]).toBe("http://box.test/health");
  });

  it("keeps the answer's services and server", async () => {
    const outcome = await probeHealth("http://box.test", reply('{"services":{"db":"ok"},"server":{"name":"box"}}'));
    expect(outcome).toEqual({ kind: "reply", healthy: true, services: { db: "ok" }, server: { name: "box" } });
  });

  it("names only the services whose status is exactly error", () => {
    expect(failedServices({ a: "error", b: "ok", c: "Error", d: "error" })).toEqual(["a", "d"]);
    expect(failedServices(null)).toEqual([]);
  });
});

describe("a typed box address", () => {
  it.each([
    ["192.168.1.100:3001", "http://192.168.1.100:3001"],
    ["box.local", "http://box.local"],
    ["https://box.example", "https://box.example"],
    ["http://10.0.0.2/", "http://10.0.0.2"],
    ["httpbox:8080", "httpbox:8080"],
    ["  10.0.0.7  ", "http://10.0.0.7"],
  ])("%j is probed as %j", (typed, address) => {
    expect(typedBoxAddress(typed)).toBe(address);
  });
});
