import { describe, expect, it, vi } from "vitest";
import type { FolderListingEntry } from "@/core/api/procedures/vector";
import { applyTaskUpdates, emptyStatusStore } from "@/core/realtime/attachment-status";
import type { UploadEntry } from "../upload/upload-state";
import {
  breadcrumbTarget,
  buildRows,
  calculateGraphStats,
  calculateUnifiedFileStats,
  createRowCache,
  determineFileStatus,
  filterRows,
  getFileType,
  getFormattedMessage,
  mapApiStatusToFileStatus,
  panelState,
  recordUploadTimes,
  showsStrip,
  statsInUse,
  stripText,
  uploadsToRemove,
  type FileRow,
  type LiveLookup,
  type LiveStatus,
} from "./derive";

const C = "c1";
const none: LiveLookup = () => undefined;

function row(fields: Partial<FileRow>): FileRow {
  return {
    id: "r",
    name: "a.pdf",
    absolutePath: "/dataai/c1/a.pdf",
    sizeMB: 1,
    isDir: false,
    fileCount: 0,
    status: "queued",
    parentSegments: [],
    uploadProgress: 0,
    uploadStatus: "completed",
    isFromUploadState: false,
    uploadTimestamp: 0,
    serverIndex: 0,
    ...fields,
  };
}

function live(fields: Partial<LiveStatus>): LiveStatus {
  return { status: "processing", wsStatus: "processing", progress: 0, message: "", ...fields };
}

function entry(fields: Partial<UploadEntry>): UploadEntry {
  return {
    id: "upload-1-0-a",
    name: "a.pdf",
    size: 2 * 1024 * 1024,
    type: "application/pdf",
    uploadStatus: "completed",
    uploadProgress: 100,
    webkitRelativePath: "",
    ...fields,
  };
}

function listed(fields: Partial<FolderListingEntry>): FolderListingEntry {
  return { id: "f", name: "a.pdf", absolutePath: "/dataai/c1/a.pdf", isDir: false, status: "pending", ...fields };
}

describe("box status to row status", () => {
  it.each([
    [undefined, "queued"],
    ["", "queued"],
    ["COMPLETED", "completed"],
    ["complete", "completed"],
    ["Done", "completed"],
    ["in_progress", "processing"],
    ["uploading", "uploading"],
    ["ERROR", "failed"],
    ["failed", "failed"],
    ["pending", "queued"],
    ["Processing", "queued"],
    ["graphrag_completed", "completed"],
    ["graphrag_error", "failed"],
    ["graphrag_failed", "failed"],
    ["graphrag_processing", "processing"],
    ["graphrag_progress", "processing"],
    ["graphrag_starting", "processing"],
    ["graphrag_queued", "queued"],
    ["COLPALI_COMPLETED", "completed"],
    ["colpali_processing", "processing"],
  ])("%s → %s", (status, expected) => {
    const warn = vi.fn();
    expect(mapApiStatusToFileStatus(status, warn)).toBe(expected);
    expect(warn).not.toHaveBeenCalled();
  });

  it("an unknown text is queued, with a console warning", () => {
    const warn = vi.fn();
    expect(mapApiStatusToFileStatus("GRAPHRAG_QUEUED", warn)).toBe("queued");
    expect(warn).toHaveBeenCalledWith("⚠️ Unknown status:", "GRAPHRAG_QUEUED");
  });
});

describe("overall status of a file", () => {
  it.each<[string, Partial<FileRow>, LiveStatus | undefined, [string, string | null, number]]>([
    ["live error wins over a completed row", { status: "completed" }, live({ status: "error" }), ["failed", null, 0]],
    ["live uploading", {}, live({ status: "uploading", progress: 40 }), ["uploading", "upload", 40]],
    [
      "colpali_completed while the listing says pending",
      { status: "queued", colpaliStatus: "pending" },
      live({ status: "processing", wsStatus: "colpali_completed", progress: 100 }),
      ["completed", null, 100],
    ],
    [
      "live processing, page",
      {},
      live({ progress: 35, message: "Processing page 3/10" }),
      ["processing", "colpali", 35],
    ],
    [
      "live processing with a graph status",
      {},
      live({ wsStatus: "graphrag_progress", progress: 80 }),
      ["processing", "graphrag", 80],
    ],
    [
      "live processing, graph in the message",
      {},
      live({ message: "Building knowledge graph" }),
      ["processing", "graphrag", 0],
    ],
    [
      "live pending falls to the row",
      { graphragStatus: "in_progress", graphragProgress: 27 },
      live({ status: "pending" }),
      ["processing", "graphrag", 27],
    ],
    ["row graph failed", { status: "completed", graphragStatus: "failed" }, undefined, ["failed", null, 0]],
    [
      "row colpali in progress",
      { colpaliStatus: "in_progress", colpaliProgress: 12 },
      undefined,
      ["processing", "colpali", 12],
    ],
    ["row uploading", { status: "uploading", uploadProgress: 60 }, undefined, ["uploading", "upload", 60]],
    ["row colpali completed", { status: "queued", colpaliStatus: "completed" }, undefined, ["completed", null, 100]],
    ["row completed", { status: "completed" }, undefined, ["completed", null, 100]],
    ["nothing known", {}, undefined, ["queued", null, 0]],
    ["missing progress counts as 0", { graphragStatus: "processing" }, undefined, ["processing", "graphrag", 0]],
  ])("%s", (_, fields, l, [overallStatus, activePhase, progress]) => {
    expect(determineFileStatus(row(fields), l)).toEqual({ overallStatus, activePhase, progress });
  });
});

describe("strip texts", () => {
  it.each([
    ["", 7, "Processing • 7%"],
    ["Waiting to start...", 0, "Processing • 0%"],
    ["Processing document...", 5, "Processing • 5%"],
    ["Processing page 3/10", 40, "Analyzing • Page 3/10"],
    ["Page 3 / 10", 40, "Analyzing • Page 3/10"],
    ["Processing page 3/10 (Page 3/10)", 40, "Analyzing • Page 3/10"],
    ["Reading (3/10)", 40, "Analyzing • Page 3/10"],
    ["Entities: 12, Relationships: 30", 80, "Building Graph • 12 entities, 30 relationships"],
    ["Entities:12,Relationships:30", 80, "Building Graph • 12 entities, 30 relationships"],
    ["Creating embeddings", 40, "Creating Embeddings • 40%"],
    ["Optimizing document...", 10, "Optimizing for Search • 10%"],
    ["Analyzing document content...", 20, "Analyzing • 20%"],
    ["Saving results...", 95, "Saving • 95%"],
    ["Ready for search", 100, "Ready for search"],
  ])("%j at %i → %s", (message, progress, expected) => {
    expect(getFormattedMessage(message, progress)).toBe(expected);
  });

  it.each<[string, Partial<FileRow>, LiveStatus | undefined, string]>([
    ["uploading", { status: "uploading", uploadProgress: 42 }, undefined, "Uploading • 42%"],
    ["queued", {}, undefined, "Queued for processing"],
    ["live message", {}, live({ progress: 40, message: "Creating embeddings" }), "Creating Embeddings • 40%"],
    [
      "colpali without message",
      { colpaliStatus: "in_progress", colpaliProgress: 30 },
      undefined,
      "Optimizing for Search • 30%",
    ],
    [
      "graphrag without message",
      { graphragStatus: "in_progress", graphragProgress: 150 },
      undefined,
      "Processing Knowledge Graph • 100%",
    ],
  ])("strip of %s", (_, fields, l, expected) => {
    const r = row(fields);
    expect(stripText(determineFileStatus(r, l), l)).toBe(expected);
  });

  it.each<[string, Partial<FileRow>, LiveStatus | undefined, boolean]>([
    ["done, nothing live", { status: "completed", graphragStatus: "completed" }, undefined, false],
    ["done, graph pending", { status: "completed", graphragStatus: "pending" }, undefined, true],
    ["colpali_completed live", { status: "queued" }, live({ wsStatus: "colpali_completed" }), false],
    ["queued", { status: "queued" }, undefined, true],
    ["failed", { status: "failed" }, undefined, false],
    [
      "upload in transfer",
      { isFromUploadState: true, uploadStatus: "uploading", status: "completed" },
      undefined,
      true,
    ],
    ["completed with live processing", { status: "completed" }, live({ status: "processing" }), true],
  ])("strip shown: %s", (_, fields, l, shown) => {
    expect(showsStrip(row(fields), l)).toBe(shown);
  });

  it.each([
    ["Report.PDF", "pdf"],
    ["a.b.docx", "docx"],
    ["README", "readme"],
  ])("type of %s is %s", (name, type) => expect(getFileType(name)).toBe(type));
});

describe("rows", () => {
  const state = (current: UploadEntry[], completed: UploadEntry[]) => ({
    currentlyUploading: current,
    completedFiles: completed,
  });

  it("an upload the listing already shows is one row, the listing's, kept on top by its upload time", () => {
    const upload = entry({ id: "upload-9-0-x", name: "new.pdf" });
    const times = recordUploadTimes(new Map(), [upload], 1000);
    const rows = buildRows({
      collectionId: C,
      listing: [
        listed({ id: "f1", name: "old.pdf" }),
        listed({ id: "f2", name: "new.pdf", client_id: "upload-9-0-x" }),
      ],
      listingFailed: false,
      uploadState: state([], [upload]),
      uploadTimes: times,
      lookup: none,
      subFolder: null,
    });
    expect(rows.map((r) => [r.id, r.isFromUploadState, r.uploadTimestamp])).toEqual([
      ["f2", false, 1000],
      ["f1", false, 0],
    ]);
  });

  it("orders newest uploads first, then folders, then listing order; two plain files keep their order", () => {
    const a = entry({ id: "u-a", name: "x.pdf", uploadStatus: "uploading", uploadProgress: 10 });
    const b = entry({ id: "u-b", name: "y.pdf" });
    let times = recordUploadTimes(new Map(), [a], 100);
    times = recordUploadTimes(times, [a, b], 200);
    expect(times.get("u-a")).toBe(100);
    const rows = buildRows({
      collectionId: C,
      listing: [
        listed({ id: "f1", name: "one.pdf" }),
        listed({ id: "f2", name: "two.pdf" }),
        listed({ id: "d", name: "dir", isDir: true }),
      ],
      listingFailed: false,
      uploadState: state([a], [b]),
      uploadTimes: times,
      lookup: none,
      subFolder: "/",
    });
    expect(rows.map((r) => [r.id, r.status])).toEqual([
      ["u-b", "queued"],
      ["u-a", "uploading"],
      ["d", "queued"],
      ["f1", "queued"],
      ["f2", "queued"],
    ]);
  });

  it("corrects the listing's status: colpali completed, live uploading, live colpali_completed", () => {
    const statuses: Record<string, LiveStatus> = {
      u1: live({ status: "uploading" }),
      u2: live({ wsStatus: "colpali_completed" }),
    };
    const rows = buildRows({
      collectionId: C,
      listing: [
        listed({ id: "f0", status: "processing", colpaliStatus: "completed" }),
        listed({ id: "f1", client_id: "u1" }),
        listed({ id: "f2", client_id: "u2" }),
      ],
      listingFailed: false,
      uploadState: state([], []),
      uploadTimes: new Map(),
      lookup: (k) => statuses[k],
      subFolder: null,
    });
    expect(rows.map((r) => r.status)).toEqual(["completed", "uploading", "completed"]);
  });

  it("with a row cache: only rows whose entry, position, upload time or live status changed are new", () => {
    const listing = [
      listed({ id: "f0", client_id: "c0" }),
      listed({ id: "f1", client_id: "c1" }),
      listed({ id: "f2", client_id: "c2" }),
    ];
    const cache = createRowCache();
    let store = applyTaskUpdates(emptyStatusStore, [{ client_id: "c1", status: "processing", task_data: {} }], 1);
    const derive = (cached: boolean, times: ReadonlyMap<string, number> = new Map(), entries = listing) => {
      const records = store.records;
      return buildRows({
        collectionId: C,
        listing: entries,
        listingFailed: false,
        uploadState: state([], []),
        uploadTimes: times,
        lookup: (k) => records[k],
        subFolder: null,
        cache: cached ? cache : undefined,
      });
    };
    const first = derive(true);
    store = applyTaskUpdates(store, [{ client_id: "c2", status: "uploading", task_data: {} }], 2);
    const second = derive(true);
    // Same rows as a derivation from scratch, and the untouched ones are the very same objects.
    expect(second).toEqual(derive(false));
    expect(second.map((r, i) => r === first[i])).toEqual([true, true, false]);
    expect(second[2]!.status).toBe("uploading");
    // An upload time moves the row (and makes it new); a new listing entry object makes a new row.
    const timed = derive(true, new Map([["c0", 50]]));
    expect(timed.map((r) => [r.id, r.uploadTimestamp, first.includes(r)])).toEqual([
      ["f0", 50, false],
      ["f1", 0, true],
      ["f2", 0, false],
    ]);
    const relisted = derive(true, new Map(), [
      listed({ id: "f0", client_id: "c0", status: "completed" }),
      ...listing.slice(1),
    ]);
    expect(relisted[0]!.status).toBe("completed");
  });

  it("in a sub-folder shows only uploads below it; one without a relative path is hidden", () => {
    const inside = entry({ id: "in", webkitRelativePath: "docs/a.pdf" });
    const lookalike = entry({ id: "look", webkitRelativePath: "docs2/a.pdf" });
    const single = entry({ id: "single", webkitRelativePath: "" });
    for (const subFolder of ["/docs", "/dataai/c1/docs"]) {
      const rows = buildRows({
        collectionId: C,
        listing: [],
        listingFailed: false,
        uploadState: state([], [inside, lookalike, single]),
        uploadTimes: new Map(),
        lookup: none,
        subFolder,
      });
      expect(rows.map((r) => r.id)).toEqual(["in"]);
    }
  });

  it("a failed listing shows no rows", () => {
    expect(
      buildRows({
        collectionId: C,
        listing: [listed({})],
        listingFailed: true,
        uploadState: state([entry({})], []),
        uploadTimes: new Map(),
        lookup: none,
        subFolder: null,
      }),
    ).toEqual([]);
  });

  it("filters by name ignoring case", () => {
    const rows = [row({ id: "1", name: "Fattura.pdf" }), row({ id: "2", name: "note.txt" })];
    expect(filterRows(rows, "FATT").map((r) => r.id)).toEqual(["1"]);
    expect(filterRows(rows, "")).toBe(rows);
  });
});

describe("reconciliation of uploads", () => {
  const base = { listingLoading: false, listingFailed: false, firstLoadDone: true };
  const uploadedAt = 1_000_000;

  it.each<[string, Partial<typeof base>, FolderListingEntry[] | undefined, number, string[]]>([
    ["shown by name", {}, [listed({ name: "a.pdf" })], uploadedAt + 1, ["by-name"]],
    ["shown by client id", {}, [listed({ name: "x", client_id: "by-id" })], uploadedAt + 1, ["by-id"]],
    ["never shown, under five minutes", {}, [], uploadedAt + 300_000, []],
    ["never shown, over five minutes", {}, [], uploadedAt + 300_001, ["by-name", "by-id"]],
    ["listing still loading", { listingLoading: true }, [listed({ name: "a.pdf" })], uploadedAt + 400_000, []],
    ["first load not over", { firstLoadDone: false }, [listed({ name: "a.pdf" })], uploadedAt, []],
    ["listing failed", { listingFailed: true }, undefined, uploadedAt, ["by-name", "by-id", "restored"]],
  ])("%s", (_, flags, listing, now, removed) => {
    const completed = [
      entry({ id: "by-name", name: "a.pdf", uploadedAt }),
      entry({ id: "by-id", name: "b.pdf", uploadedAt }),
    ];
    if (flags.listingFailed) completed.push(entry({ id: "restored", name: "c.pdf" }));
    const ids = uploadsToRemove({
      ...base,
      ...flags,
      listing,
      now,
      uploadState: {
        currentlyUploading: [entry({ id: "moving", uploadStatus: "uploading" })],
        completedFiles: completed,
      },
    });
    expect(ids).toEqual(removed);
  });

  it("a restored completed entry (no acceptance time) goes at the first listing", () => {
    expect(
      uploadsToRemove({
        ...base,
        listing: [],
        now: 0,
        uploadState: { currentlyUploading: [], completedFiles: [entry({ id: "r", name: "q.pdf" })] },
      }),
    ).toEqual(["r"]);
  });
});

describe("statistics and the panel", () => {
  it("with no rows uses the box's numbers: 10 total, 4 queued", () => {
    const stats = statsInUse([], calculateUnifiedFileStats([], none), { fileInTotal: 10, filePending: 4 });
    const panel = panelState(stats, calculateGraphStats([]), false);
    expect(panel).toMatchObject({ visible: true, graphView: false, total: 10, pending: 4, processing: 0 });
  });

  it("all files processed with 2 of 5 pending in the graph phase switches to the graph view", () => {
    const rows = [
      ...Array.from({ length: 3 }, (_, i) => row({ id: `c${i}`, status: "completed", graphragStatus: "completed" })),
      ...Array.from({ length: 2 }, (_, i) => row({ id: `p${i}`, status: "completed", graphragStatus: "pending" })),
      row({ id: "dir", isDir: true, status: "queued", graphragStatus: "pending" }),
    ];
    const stats = calculateUnifiedFileStats(rows, none);
    expect(stats).toEqual({ fileTotal: 5, filePending: 0, fileProcessing: 0, fileCompleted: 5, fileError: 0 });
    const panel = panelState(stats, calculateGraphStats(rows), false);
    expect(panel).toMatchObject({ visible: true, graphView: true, total: 5, pending: 2, completed: 3, processing: 0 });
    expect(panel.showGraphCard).toBe(false);
  });

  it("counts each file by its overall status, live statuses included", () => {
    const statuses: Record<string, LiveStatus> = { b: live({ status: "error" }), c: live({ status: "uploading" }) };
    const rows = [
      row({ id: "a" }),
      row({ id: "b", status: "completed" }),
      row({ id: "c" }),
      row({ id: "d", status: "completed" }),
    ];
    expect(calculateUnifiedFileStats(rows, (k) => statuses[k])).toEqual({
      fileTotal: 4,
      filePending: 1,
      fileProcessing: 1,
      fileCompleted: 1,
      fileError: 1,
    });
  });

  it("a running collection analysis shows the total as processing in the graph view; the graph card waits", () => {
    const rows = [row({ id: "a", status: "completed", graphragStatus: "completed" })];
    const panel = panelState(calculateUnifiedFileStats(rows, none), calculateGraphStats(rows), true);
    expect(panel).toMatchObject({ visible: true, graphView: true, total: 1, processing: 1, showGraphCard: false });
    const done = panelState(calculateUnifiedFileStats(rows, none), calculateGraphStats(rows), false);
    expect(done).toMatchObject({ visible: false, showGraphCard: true, completed: 1 });
  });
});

describe("breadcrumbs", () => {
  it("with the segments a, b, a, the last leads to /a/b/a and the first to /a", () => {
    expect(breadcrumbTarget(["a", "b", "a"], 2)).toBe("/a/b/a");
    expect(breadcrumbTarget(["a", "b", "a"], 0)).toBe("/a");
  });
});

describe("live statuses from task updates, in any order", () => {
  const update = (status: string, task_data: Record<string, unknown> = {}) => ({
    task_id: "t1",
    status,
    client_id: "u1",
    task_data: { client_id: "u1", collection_id: C, ...task_data },
  });
  const rowFor = row({ id: "f1", client_id: "u1", status: "queued", colpaliStatus: "pending" });
  const overall = (events: unknown[]) => {
    const store = applyTaskUpdates(emptyStatusStore, events, 1);
    const l = store.records.u1;
    return { ...determineFileStatus(rowFor, l), text: l ? stripText(determineFileStatus(rowFor, l), l) : "" };
  };

  it.each<[string, unknown[], Record<string, unknown>]>([
    [
      "a page of the search phase",
      [
        update("colpali_processing", {
          message: "Processing page 3/10",
          progress: 35,
          current_page: 3,
          total_pages: 10,
        }),
      ],
      { overallStatus: "processing", activePhase: "colpali", text: "Analyzing • Page 3/10" },
    ],
    [
      "the graph phase, raised to 80",
      [update("graphrag_progress", { message: "Entities: 12, Relationships: 30", progress: 27 })],
      {
        overallStatus: "processing",
        activePhase: "graphrag",
        progress: 80,
        text: "Building Graph • 12 entities, 30 relationships",
      },
    ],
    [
      "embeddings from the phase's share",
      [update("processing", { message: "Creating embeddings...", phase: "embedding" })],
      { activePhase: "colpali", progress: 45, text: "Creating Embeddings • 45%" },
    ],
    ["search done", [update("colpali_completed", { progress: 100 })], { overallStatus: "completed", progress: 100 }],
    [
      "a late 'processing' after graph completion changes nothing",
      [update("graphrag_completed"), update("processing", { message: "Creating embeddings" })],
      { overallStatus: "completed", activePhase: null },
    ],
    [
      "an error after completion still shows",
      [update("graphrag_completed"), update("failed", { message: "damaged" })],
      { overallStatus: "failed" },
    ],
    ["no task_data: dropped", [{ status: "failed", client_id: "u1" }], { overallStatus: "queued" }],
    [
      "JSON text is read",
      [JSON.stringify(update("uploading", { progress: 12 }))],
      { overallStatus: "uploading", progress: 12 },
    ],
  ])("%s", (_, events, expected) => {
    expect(overall(events)).toMatchObject(expected);
  });
});
