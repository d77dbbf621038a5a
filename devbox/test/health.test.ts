import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { suiteDevbox } from "./helpers.js";

let devbox: Devbox;

beforeAll(async () => {
  devbox = await suiteDevbox();
});
afterAll(() => devbox?.close());

const health = (signal?: AbortSignal): Promise<Response> => fetch(`${devbox.boxUrl}/health`, { signal });
const switchHealth = async (change: Record<string, unknown>): Promise<Response> =>
  fetch(`${devbox.boxUrl}/dev/health`, {
    method: "POST",
    headers: { "content-type": "application/json" },
    body: JSON.stringify(change),
  });

/** What the interface's health gate concludes from a reply. */
const healthy = (body: { services?: Record<string, string> }): boolean =>
  body.services !== undefined && Object.values(body.services).every((s) => s === "ok" || s === "not_configured");

describe("the health probe", () => {
  it("starts healthy", async () => {
    const res = await health();
    expect(res.status).toBe(200);
    expect(healthy((await res.json()) as { services: Record<string, string> })).toBe(true);
  });

  it("follows the switch: a failing service, a box that is down, and back", async () => {
    await switchHealth({ services: { vector_store: "error", ocr: "not_configured" } });
    const body = (await (await health()).json()) as { services: Record<string, string> };
    expect(body.services).toMatchObject({ vector_store: "error", ocr: "not_configured" });
    expect(healthy(body)).toBe(false);

    await switchHealth({ down: true });
    expect((await health()).status).toBe(503);

    await switchHealth({ reset: true });
    expect(healthy((await (await health()).json()) as { services: Record<string, string> })).toBe(true);
  });

  it("can be made slower than the interface waits, holding the connection open", async () => {
    await switchHealth({ delayMs: 5000 });
    // The probe is accepted and then held: it ends by its own time limit, not by a refused connection.
    await expect(health(AbortSignal.timeout(100))).rejects.toMatchObject({ name: "TimeoutError" });
    await switchHealth({ delayMs: 0 });
    expect((await health(AbortSignal.timeout(5000))).status).toBe(200);
  });

  it.each([
    ["an unknown switch", { colour: "red" }],
    ["a negative delay", { delayMs: -1 }],
    ["a status that is not text", { services: { db: 3 } }],
  ])("refuses %s", async (_name, change) => {
    const res = await switchHealth(change);
    expect(res.status).toBe(400);
    expect(((await res.json()) as { error: string }).error).toMatch(/^Invalid request/);
  });

  it("refuses a switch without a JSON body type, so a web page cannot flip it", async () => {
    const res = await fetch(`${devbox.boxUrl}/dev/health`, {
      method: "POST",
      headers: { "content-type": "text/plain" },
      body: '{"down":true}',
    });
    expect(res.status).toBe(415);
    expect((await health()).status).toBe(200);
  });
});
