import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  EXTRACTION_KEPT_MS,
  extractionKey,
  MAX_INLINE_BYTES,
  progressOf,
  refuseFiles,
  restoreExtraction,
} from "./extraction";
import { TEMPLATE_SAVE_DELAY_MS, TemplateAutosave, type TemplateSaveState } from "./template-autosave";

interface Call {
  list: string[];
  version: number | undefined;
  settle: (answer?: unknown) => void;
  fail: (error: unknown) => void;
}

function harness() {
  const calls: Call[] = [];
  const states: TemplateSaveState[] = [];
  const conflicts: string[][] = [];
  const autosave = new TemplateAutosave<string[]>({
    save: (list, version) =>
      new Promise((resolve, reject) => calls.push({ list, version, settle: resolve, fail: reject })),
    onState: (s) => states.push(s),
    isConflict: (e) => e instanceof Error && e.message === "stale",
    onConflict: (refused) => conflicts.push(refused),
  });
  return { autosave, calls, states, conflicts };
}

describe("saving a template's sections by itself", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("a new list saves at once; changes save after a second of quiet, once", async () => {
    const { autosave, calls } = harness();
    autosave.reset(["guidelines"], undefined, false);
    expect(calls.map((c) => c.list)).toEqual([["guidelines"]]);
    calls[0]!.settle({ version: 1 });
    await vi.advanceTimersByTimeAsync(0);

    autosave.change(["guidelines", "a"]);
    await vi.advanceTimersByTimeAsync(TEMPLATE_SAVE_DELAY_MS - 1);
    autosave.change(["guidelines", "ab"]);
    await vi.advanceTimersByTimeAsync(TEMPLATE_SAVE_DELAY_MS - 1);
    expect(calls).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls.map((c) => [c.list, c.version])).toEqual([
      [["guidelines"], undefined],
      [["guidelines", "ab"], 1],
    ]);
  });

  it("overlapping saves: one at a time, and the latest list is sent after the running one", async () => {
    const { autosave, calls } = harness();
    autosave.reset(["v0"], 3, true);
    autosave.change(["v1"]);
    void autosave.save();
    autosave.change(["v2"]);
    void autosave.save();
    autosave.change(["v3"]);
    void autosave.save();
    expect(calls.map((c) => c.list)).toEqual([["v1"]]);
    calls[0]!.settle({ version: 4 });
    await vi.advanceTimersByTimeAsync(0);
    expect(calls.map((c) => [c.list, c.version])).toEqual([
      [["v1"], 3],
      [["v3"], 4],
    ]);
    calls[1]!.settle({ version: 5 });
    await vi.advanceTimersByTimeAsync(TEMPLATE_SAVE_DELAY_MS * 2);
    expect(calls).toHaveLength(2);
    expect(autosave.unsaved).toBe(false);
  });

  it("a failed save says so, keeps the list and is tried again; a new change also saves again", async () => {
    const { autosave, calls, states } = harness();
    autosave.reset(["v0"], undefined, true);
    autosave.change(["v1"]);
    await vi.advanceTimersByTimeAsync(TEMPLATE_SAVE_DELAY_MS);
    calls[0]!.fail(new Error("Box momentaneamente occupata"));
    await vi.advanceTimersByTimeAsync(0);
    expect(states.at(-1)).toEqual({ status: "error", error: "Box momentaneamente occupata" });
    expect(autosave.unsaved).toBe(true);
    await vi.advanceTimersByTimeAsync(2000);
    expect(calls.map((c) => c.list)).toEqual([["v1"], ["v1"]]);
    calls[1]!.settle();
    await vi.advanceTimersByTimeAsync(0);
    expect(states.at(-1)?.status).toBe("saved");
    expect(autosave.unsaved).toBe(false);
  });

  it("a save refused as stale stops and hands over the refused list; no retry", async () => {
    const { autosave, calls, conflicts, states } = harness();
    autosave.reset(["v0"], 2, true);
    autosave.change(["mine"]);
    await vi.advanceTimersByTimeAsync(TEMPLATE_SAVE_DELAY_MS);
    calls[0]!.fail(new Error("stale"));
    await vi.advanceTimersByTimeAsync(60_000);
    expect(conflicts).toEqual([["mine"]]);
    expect(states.at(-1)?.status).toBe("conflict");
    expect(calls).toHaveLength(1);
    // The page loads the newer version: it counts as saved, and editing goes on from it.
    autosave.reset(["theirs"], 3, true);
    autosave.change(["theirs", "more"]);
    await vi.advanceTimersByTimeAsync(TEMPLATE_SAVE_DELAY_MS);
    expect(calls.map((c) => [c.list, c.version])).toEqual([
      [["mine"], 2],
      [["theirs", "more"], 3],
    ]);
  });

  it("paused (an extraction is writing): nothing saves; on resume the pending list saves on the usual timing", async () => {
    const { autosave, calls } = harness();
    autosave.reset(["v0"], undefined, true);
    autosave.pause();
    autosave.change(["v1"]);
    expect(await autosave.save()).toBe(false);
    await vi.advanceTimersByTimeAsync(TEMPLATE_SAVE_DELAY_MS * 5);
    expect(calls).toHaveLength(0);
    autosave.resume();
    await vi.advanceTimersByTimeAsync(TEMPLATE_SAVE_DELAY_MS);
    expect(calls.map((c) => c.list)).toEqual([["v1"]]);
  });

  it("leaving within the quiet second: flush sends the last change at once", async () => {
    const { autosave, calls } = harness();
    autosave.reset(["v0"], undefined, true);
    autosave.change(["v1"]);
    autosave.dispose();
    const saved = autosave.flush();
    expect(calls.map((c) => c.list)).toEqual([["v1"]]);
    calls[0]!.settle();
    expect(await saved).toBe(true);
  });
});

describe("extraction bookkeeping", () => {
  const storage = () => {
    const map = new Map<string, string>();
    return {
      getItem: (k: string) => map.get(k) ?? null,
      setItem: (k: string, v: string) => void map.set(k, v),
      removeItem: (k: string) => void map.delete(k),
      map,
    } as unknown as Storage & { map: Map<string, string> };
  };
  const now = 1_000_000_000;

  it.each([
    {
      case: "a running one of 2 minutes ago comes back",
      entry: { taskId: "t", progress: { status: "processing" }, timestamp: now - 120_000 },
      kept: true,
    },
    {
      case: "11 minutes old is discarded",
      entry: { taskId: "t", progress: { status: "processing" }, timestamp: now - 11 * 60_000 },
      kept: false,
    },
    {
      case: "exactly 10 minutes is discarded",
      entry: { taskId: "t", progress: { status: "processing" }, timestamp: now - EXTRACTION_KEPT_MS },
      kept: false,
    },
    {
      case: "a completed one is discarded",
      entry: { taskId: "t", progress: { status: "completed" }, timestamp: now },
      kept: false,
    },
    {
      case: "a failed one is discarded",
      entry: { taskId: "t", progress: { status: "failed" }, timestamp: now },
      kept: false,
    },
    { case: "unreadable text is discarded", entry: "{not json", kept: false },
    { case: "no task id is discarded", entry: { progress: { status: "processing" }, timestamp: now }, kept: false },
    {
      case: "the template was written since it started (its end was missed) is discarded",
      entry: { taskId: "t", progress: { status: "processing" }, timestamp: now - 60_000, version: 3 },
      loaded: 4,
      kept: false,
    },
    {
      case: "the template at the version it started from comes back",
      entry: { taskId: "t", progress: { status: "processing" }, timestamp: now - 60_000, version: 3 },
      loaded: 3,
      kept: true,
    },
  ])("$case", ({ entry, kept, loaded }: { entry: unknown; kept: boolean; loaded?: number }) => {
    const s = storage();
    s.setItem(extractionKey("tpl"), typeof entry === "string" ? entry : JSON.stringify(entry));
    const restored = restoreExtraction(s, "tpl", now, loaded);
    expect(restored !== null).toBe(kept);
    expect(s.map.has(extractionKey("tpl"))).toBe(kept);
  });

  it.each([
    {
      case: "the followed task",
      update: {
        task_id: "t1",
        task_name: "template_extraction",
        status: "processing",
        message: "Pagina 1",
        percentage: 40,
        currentPage: 1,
        totalPages: 2,
      },
      progress: { status: "processing", message: "Pagina 1", percentage: 40, currentPage: 1, totalPages: 2 },
    },
    {
      case: "another task",
      update: { task_id: "t2", task_name: "template_extraction", status: "processing" },
      progress: null,
    },
    {
      case: "another kind of task with the same id",
      update: { task_id: "t1", task_name: "document_generation", status: "completed" },
      progress: null,
    },
  ])("progress events: $case", ({ update, progress }) => {
    expect(progressOf(update, "t1")).toEqual(progress);
  });

  it("more than 20 MB of documents in all is refused before reading, with a clear message", () => {
    expect(refuseFiles([{ name: "a.pdf", size: MAX_INLINE_BYTES }])).toBeNull();
    expect(
      refuseFiles([
        { name: "a.pdf", size: 15 * 1024 * 1024 },
        { name: "b.docx", size: 6 * 1024 * 1024 },
      ]),
    ).toBe(
      "The documents are 21 MB in all: at most 20 MB can be sent at once. Remove some files or send them in separate extractions.",
    );
  });
});
