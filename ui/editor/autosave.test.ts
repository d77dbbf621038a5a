import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Autosave, type SaveState } from "./autosave";

interface Call {
  content: string;
  settle: (error?: Error) => void;
}

function setUp() {
  const calls: Call[] = [];
  const states: SaveState[] = [];
  const autosave = new Autosave({
    save: (content) =>
      new Promise<void>((done, fail) => {
        calls.push({ content, settle: (error) => (error ? fail(error) : done()) });
      }),
    onState: (state) => states.push(state),
    now: () => Date.now(),
  });
  const status = () => autosave.state.status;
  return { calls, states, autosave, status };
}

const flushPromises = () => vi.advanceTimersByTimeAsync(0);

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("autosave timing", () => {
  it("saves 2 s after the last change, once per content", async () => {
    const { calls, autosave, status } = setUp();
    autosave.setLoaded(true);
    autosave.change("<p>a</p>");
    await vi.advanceTimersByTimeAsync(1999);
    expect(calls).toHaveLength(0);
    autosave.change("<p>ab</p>");
    await vi.advanceTimersByTimeAsync(1999);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => c.content)).toEqual(["<p>ab</p>"]);
    expect(status()).toBe("saving");

    calls[0]!.settle();
    await flushPromises();
    expect(status()).toBe("saved");
    expect(autosave.state.lastSavedAt).toBe(Date.now());
    await vi.advanceTimersByTimeAsync(2000);
    expect(status()).toBe("idle");

    // The same content again sends nothing.
    autosave.change("<p>ab</p>");
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toHaveLength(1);
  });

  it("waits until the document has loaded and has content", async () => {
    const { calls, autosave } = setUp();
    autosave.change("<p>a</p>");
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toHaveLength(0);
    // The editor's first content, given before loading was marked, is saved 2 s after it.
    autosave.setLoaded(true);
    await vi.advanceTimersByTimeAsync(1999);
    expect(calls).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => c.content)).toEqual(["<p>a</p>"]);
    calls[0]!.settle();
    await flushPromises();
    autosave.change("");
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls).toHaveLength(1);
    autosave.change("<p></p>");
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls.map((c) => c.content)).toEqual(["<p>a</p>", "<p></p>"]);
  });

  it("saves a change made during a running save right after it, one save at a time", async () => {
    const { calls, autosave } = setUp();
    autosave.setLoaded(true);
    autosave.change("<p>1</p>");
    await vi.advanceTimersByTimeAsync(2000);
    autosave.change("<p>12</p>");
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls).toHaveLength(1);
    calls[0]!.settle();
    await flushPromises();
    expect(calls.map((c) => c.content)).toEqual(["<p>1</p>", "<p>12</p>"]);
    calls[1]!.settle();
    await flushPromises();
    expect(autosave.unsaved).toBe(false);
  });

  it("a failed save says so, keeps the content and tries again by itself and on click", async () => {
    const { calls, autosave, status } = setUp();
    autosave.setLoaded(true);
    autosave.change("<p>testo</p>");
    await vi.advanceTimersByTimeAsync(2000);
    calls[0]!.settle(new Error("Box offline"));
    await flushPromises();
    expect(autosave.state).toMatchObject({ status: "error", error: "Box offline" });
    expect(autosave.unsaved).toBe(true);

    // By itself after 5 s.
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls.map((c) => c.content)).toEqual(["<p>testo</p>", "<p>testo</p>"]);
    calls[1]!.settle(new Error(""));
    await flushPromises();
    expect(autosave.state).toMatchObject({ status: "error", error: "Save failed" });

    // A click does not wait for the next attempt (10 s away).
    void autosave.retry();
    expect(calls).toHaveLength(3);
    expect(status()).toBe("saving");
    expect(autosave.state.error).toBeNull();
    calls[2]!.settle();
    await flushPromises();
    expect(status()).toBe("saved");
    await vi.advanceTimersByTimeAsync(60_000);
    expect(calls).toHaveLength(3);
  });

  it("flush saves what is waiting at once, after a running save", async () => {
    const { calls, autosave } = setUp();
    autosave.setLoaded(true);
    autosave.change("<p>a</p>");
    await vi.advanceTimersByTimeAsync(2000);
    autosave.change("<p>ab</p>");
    const flushed = autosave.flush();
    autosave.dispose();
    calls[0]!.settle();
    await flushPromises();
    expect(calls.map((c) => c.content)).toEqual(["<p>a</p>", "<p>ab</p>"]);
    calls[1]!.settle();
    await expect(flushed).resolves.toBe(true);
  });
});
