import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createXhrSender, type IngestionAnswer, type IngestionRequest, type SendIngestion } from "./transfer";
import { MAX_UPLOAD_BYTES, TOO_LARGE_REASON } from "@/core/box/upload-limit";
import { TIMED_OUT_REASON, UploadController } from "./upload-controller";
import { INTERRUPTED_REASON, uploadStateKey } from "./upload-state";

const TARGET = { collection: "col-1", address: "http://box.test", jwtToken: "signed-in-token" };

function file(name: string, relativePath = "", body = `contents of ${name}`): File {
  const f = new File([body], name, { type: "text/plain", lastModified: 1_700_000_000_000 });
  if (relativePath) Object.defineProperty(f, "webkitRelativePath", { value: relativePath });
  return f;
}

/** A box whose every ingestion request waits until the test answers it. */
function heldBox() {
  const requests: (IngestionRequest & { answer(a: IngestionAnswer): void; fail(e: Error): void })[] = [];
  const send: SendIngestion = (request) =>
    new Promise((resolve, reject) => requests.push({ ...request, answer: resolve, fail: reject }));
  return { requests, send };
}

const ok = { status: 200, statusText: "OK", body: '{"success":true}' };

/** Lets every settled promise run its continuations. */
const settle = () => new Promise<void>((done) => setTimeout(done, 0));

function memoryStorage() {
  const data = new Map<string, string>();
  return {
    data,
    getItem: (k: string) => data.get(k) ?? null,
    setItem: vi.fn((k: string, v: string) => void data.set(k, v)),
    removeItem: vi.fn((k: string) => void data.delete(k)),
  };
}

describe("a batch", () => {
  it("sends seven files as groups of 3, 3 and 1, each group started only when the previous one has ended", async () => {
    const box = heldBox();
    const controller = new UploadController({ collectionId: "col-1", send: box.send, storage: null });
    const files = Array.from({ length: 7 }, (_, i) => file(`f${i}.txt`));
    const done = controller.uploadFiles({ ...TARGET, files });
    await settle();

    expect(box.requests).toHaveLength(3);
    expect(controller.getState()).toMatchObject({ totalFiles: 7, isUploading: true });
    expect(controller.getState().currentlyUploading.map((e) => e.name)).toEqual(["f0.txt", "f1.txt", "f2.txt"]);

    // Two of the first group end: the fourth file still waits for the slowest.
    box.requests[0]!.answer(ok);
    box.requests[2]!.answer(ok);
    await settle();
    expect(box.requests).toHaveLength(3);
    box.requests[1]!.answer(ok);
    await settle();
    expect(box.requests).toHaveLength(6);
    expect(controller.getState().currentlyUploading.map((e) => e.name)).toEqual(["f3.txt", "f4.txt", "f5.txt"]);

    for (const r of box.requests.slice(3)) r.answer(ok);
    await settle();
    expect(box.requests).toHaveLength(7);
    box.requests[6]!.answer(ok);
    await done;

    const state = controller.getState();
    expect(state).toMatchObject({ uploadedFiles: 7, failedFiles: 0, isUploading: false, currentlyUploading: [] });
    // In the order the box answered.
    expect(state.completedFiles.map((e) => [e.name, e.uploadStatus, e.uploadProgress])).toEqual(
      [0, 2, 1, 3, 4, 5, 6].map((i) => [`f${i}.txt`, "completed", 100]),
    );
  });

  it("names each part by its path below the chosen folder and gives every file its own id in one millisecond", async () => {
    const box = heldBox();
    const controller = new UploadController({
      collectionId: "col-1",
      send: box.send,
      storage: null,
      now: () => 1_000,
      random: () => 0.5,
    });
    const chosen = [file("a.txt", "docs/a.txt"), file("b.txt", "docs/sub/b.txt"), file("single.txt")];
    void controller.uploadFiles({ ...TARGET, files: chosen });
    await settle();

    const sent = box.requests.map((r) => ({
      url: r.url,
      token: r.jwtToken,
      collection: r.form.get("collection"),
      fileId: r.form.get("file_id"),
      partName: (r.form.get("files") as File).name,
    }));
    expect(sent.map((s) => s.partName)).toEqual(["docs/a.txt", "docs/sub/b.txt", "single.txt"]);
    expect(sent.every((s) => s.url === "http://box.test/api/upload" && s.collection === "col-1")).toBe(true);
    expect(sent.every((s) => s.token === "signed-in-token")).toBe(true);
    const ids = sent.map((s) => s.fileId as string);
    expect(new Set(ids).size).toBe(3);
    ids.forEach((id, position) => expect(id).toMatch(new RegExp(`^upload-1000-${position}-[0-9a-z]{1,9}$`)));
    expect(controller.getState().currentlyUploading.map((e) => e.webkitRelativePath)).toEqual([
      "docs/a.txt",
      "docs/sub/b.txt",
      "",
    ]);
  });

  it("shows the share of bytes sent, holding 100 back until the box has answered", async () => {
    const box = heldBox();
    const controller = new UploadController({ collectionId: "col-1", send: box.send, storage: null });
    void controller.uploadFiles({ ...TARGET, files: [file("big.pdf")] });
    await settle();
    const progress = () => controller.getState().currentlyUploading[0]?.uploadProgress;

    box.requests[0]!.onProgress(0.42);
    expect(progress()).toBe(42);
    box.requests[0]!.onProgress(1);
    expect(progress()).toBe(99);
    box.requests[0]!.answer(ok);
    await settle();
    expect(controller.getState().completedFiles[0]?.uploadProgress).toBe(100);
  });
});

/** An XMLHttpRequest stand-in; `end` decides how each request ends. */
class FakeXhr {
  headers: Record<string, string> = {};
  withCredentials = false;
  timeout = 0;
  status = 0;
  statusText = "";
  responseText = "";
  upload: { onprogress: ((e: ProgressEvent) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  ontimeout: (() => void) | null = null;
  onabort: (() => void) | null = null;
  method = "";
  url = "";
  body: FormData | null = null;
  constructor(
    private readonly made: FakeXhr[],
    private readonly end: (xhr: FakeXhr) => void,
  ) {}
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: FormData) {
    this.body = body;
    this.made.push(this);
    queueMicrotask(() => this.end(this));
  }
  get partName(): string {
    return (this.body?.get("files") as File).name;
  }
  answer(status: number, statusText: string, body: string) {
    this.upload.onprogress?.({ lengthComputable: true, loaded: 1, total: 2 } as ProgressEvent);
    Object.assign(this, { status, statusText, responseText: body });
    this.onload?.();
  }
}

function scriptedXhr(end: (xhr: FakeXhr) => void) {
  const made: FakeXhr[] = [];
  return { made, create: () => new FakeXhr(made, end) as unknown as XMLHttpRequest };
}

describe("a file the box does not take", () => {
  it.each([
    {
      situation: "500 with a short body",
      end: (x: FakeXhr) => x.answer(500, "Internal Server Error", "disk full"),
      error: "Upload failed: 500 Internal Server Error - disk full",
      counted: true,
    },
    {
      situation: "200 with an empty body",
      end: (x: FakeXhr) => x.answer(200, "OK", ""),
      error: expect.stringMatching(/JSON/),
      counted: true,
    },
    {
      situation: "a network failure",
      end: (x: FakeXhr) => x.onerror?.(),
      error: "Upload failed",
      counted: true,
    },
    {
      situation: "the time limit",
      end: (x: FakeXhr) => x.ontimeout?.(),
      error: TIMED_OUT_REASON,
      counted: false,
    },
  ])("fails on $situation with its reason while the batch goes on", async ({ end, error, counted }) => {
    // The first file meets the case; the second is accepted.
    const xhr = scriptedXhr((x) => (x.partName === "bad.txt" ? end(x) : x.answer(200, "OK", '{"success":true}')));
    const controller = new UploadController({
      collectionId: "col-1",
      send: createXhrSender(xhr.create, 1_200_000),
      storage: null,
    });
    await controller.uploadFiles({ ...TARGET, files: [file("bad.txt"), file("good.txt")] });

    const state = controller.getState();
    expect(state.currentlyUploading).toEqual([]);
    expect(state.uploadedFiles).toBe(1);
    expect(state.failedFiles).toBe(counted ? 1 : 0);
    expect(state.completedFiles.map((e) => e.name)).toEqual(["good.txt"]);
    expect(state.failedFilesList).toEqual([
      expect.objectContaining({ name: "bad.txt", uploadStatus: "error", uploadProgress: 0, error }),
    ]);
    // Every request is an authenticated box request with the 20-minute limit.
    expect(xhr.made.map((x) => [x.method, x.url, x.headers["jwt-token"], x.withCredentials, x.timeout])).toEqual([
      ["POST", "http://box.test/api/upload", "signed-in-token", true, 1_200_000],
      ["POST", "http://box.test/api/upload", "signed-in-token", true, 1_200_000],
    ]);
  });

  it("can be sent again with its kept bytes, or removed", async () => {
    let refuse = true;
    const xhr = scriptedXhr((x) => (refuse ? x.answer(503, "Service Unavailable", "busy") : x.answer(200, "OK", "{}")));
    const controller = new UploadController({
      collectionId: "col-1",
      send: createXhrSender(xhr.create),
      storage: null,
    });
    await controller.uploadFiles({ ...TARGET, files: [file("a.txt"), file("b.txt")] });
    const [a, b] = controller.getState().failedFilesList;
    expect(controller.getState().failedFiles).toBe(2);

    refuse = false;
    await controller.retryUpload(a!.id);
    expect(controller.getState().completedFiles.map((e) => e.name)).toEqual(["a.txt"]);
    expect(xhr.made[2]!.partName).toBe("a.txt");
    expect(controller.getState().failedFilesList.map((e) => e.name)).toEqual(["b.txt"]);

    controller.removeFromLocalStorage(b!.id);
    expect(controller.getState().failedFilesList).toEqual([]);
  });
});

describe("files the box cannot take or that take a stored file's place", () => {
  it("does not send a file above the box's limit, and marks it and a file refused with 413 as too large to retry", async () => {
    const box = heldBox();
    const controller = new UploadController({ collectionId: "col-1", send: box.send, storage: null });
    // A file's size is all the check reads: a stand-in reports a size above the limit without the bytes.
    const huge = file("enorme.pdf");
    Object.defineProperty(huge, "size", { value: MAX_UPLOAD_BYTES + 1 });
    const batch = controller.uploadFiles({ ...TARGET, files: [huge, file("medio.pdf"), file("piccolo.txt")] });
    await settle();
    expect(box.requests.map((r) => (r.form.get("files") as File).name)).toEqual(["medio.pdf", "piccolo.txt"]);
    box.requests[0]!.answer({ status: 413, statusText: "Payload Too Large", body: '{"error":"too large"}' });
    box.requests[1]!.answer(ok);
    await batch;

    expect(controller.getState().failedFilesList).toEqual([
      expect.objectContaining({ name: "enorme.pdf", error: TOO_LARGE_REASON, tooLarge: true }),
      expect.objectContaining({
        name: "medio.pdf",
        error: expect.stringMatching(/^Upload failed: 413/),
        tooLarge: true,
      }),
    ]);
    expect(controller.getState().failedFiles).toBe(2);
  });

  it("tells which files the box stored in place of one it held under the same path", async () => {
    const box = heldBox();
    const replaced: string[] = [];
    const controller = new UploadController({
      collectionId: "col-1",
      send: box.send,
      storage: null,
      onReplaced: (path) => replaced.push(path),
    });
    const batch = controller.uploadFiles({ ...TARGET, files: [file("nuovo.txt"), file("offerta.txt")] });
    await settle();
    const answer = (name: string, was: boolean) => ({
      ...ok,
      body: JSON.stringify({ success: true, files: [{ name, path: `/dataai/col-1/${name}`, replaced: was }] }),
    });
    box.requests[0]!.answer(answer("nuovo.txt", false));
    box.requests[1]!.answer(answer("offerta.txt", true));
    await batch;
    expect(replaced).toEqual(["/dataai/col-1/offerta.txt"]);
    expect(controller.getState().completedFiles.map((e) => e.name)).toEqual(["nuovo.txt", "offerta.txt"]);
  });
});

describe("the saved upload state", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("is written after one second of quiet, without bytes, and read back with the cut-short files as interrupted", async () => {
    const storage = memoryStorage();
    const box = heldBox();
    const controller = new UploadController({ collectionId: "col-1", send: box.send, storage });
    void controller.uploadFiles({ ...TARGET, files: [1, 2, 3, 4].map((i) => file(`f${i}.txt`, `dir/f${i}.txt`)) });
    await vi.advanceTimersByTimeAsync(900);
    expect(storage.setItem).not.toHaveBeenCalled();

    // A change restarts the wait.
    box.requests[0]!.answer(ok);
    await vi.advanceTimersByTimeAsync(900);
    expect(storage.setItem).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(100);
    expect(storage.setItem).toHaveBeenCalledTimes(1);

    // Progress alone is not worth a write: arriving many times a second it would hold every write back.
    for (let i = 1; i <= 20; i++) {
      box.requests[1]!.onProgress(i / 25);
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(storage.setItem).toHaveBeenCalledTimes(1);

    box.requests[1]!.answer({ status: 500, statusText: "Internal Server Error", body: "no" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(storage.setItem).toHaveBeenCalledTimes(2);
    const saved = JSON.parse(storage.data.get(uploadStateKey("col-1"))!);
    expect(JSON.stringify(saved)).not.toContain('"file"');
    expect(saved.completedFiles).toEqual([
      {
        id: expect.stringMatching(/^upload-/),
        name: "f1.txt",
        size: 18,
        type: "text/plain",
        uploadStatus: "completed",
        uploadProgress: 100,
        webkitRelativePath: "dir/f1.txt",
      },
    ]);
    expect(saved.failedFilesList[0]).toMatchObject({
      name: "f2.txt",
      error: "Upload failed: 500 Internal Server Error - no",
    });
    expect(saved).toMatchObject({ totalFiles: 4, uploadedFiles: 1, failedFiles: 1, isUploading: true });

    // A reload: f3 was in transfer and f4 still waiting; nothing sends them any more.
    const reloaded = new UploadController({ collectionId: "col-1", send: box.send, storage });
    const state = reloaded.getState();
    expect(state.isUploading).toBe(false);
    expect(state.currentlyUploading).toEqual([]);
    expect(state.completedFiles.map((e) => e.name)).toEqual(["f1.txt"]);
    expect(state.failedFilesList.map((e) => [e.name, e.file])).toEqual([["f2.txt", undefined]]);
    expect(state.interruptedFiles.map((e) => [e.name, e.uploadStatus, e.error, e.webkitRelativePath])).toEqual([
      ["f3.txt", "interrupted", INTERRUPTED_REASON, "dir/f3.txt"],
      ["f4.txt", "interrupted", INTERRUPTED_REASON, "dir/f4.txt"],
    ]);
    expect(box.requests).toHaveLength(3);
  });

  it("is sent anew from a file chosen again, under the interrupted file's folder path", async () => {
    const storage = memoryStorage();
    storage.data.set(
      uploadStateKey("col-1"),
      JSON.stringify({
        currentlyUploading: [
          {
            id: "upload-1-0-x",
            name: "r.txt",
            size: 3,
            type: "text/plain",
            uploadStatus: "uploading",
            uploadProgress: 50,
            webkitRelativePath: "docs/r.txt",
          },
        ],
        isUploading: true,
      }),
    );
    const box = heldBox();
    const controller = new UploadController({ collectionId: "col-1", send: box.send, storage });
    const [interrupted] = controller.getState().interruptedFiles;
    void controller.chooseAgain(interrupted!.id, file("r.txt"), TARGET);
    await vi.advanceTimersByTimeAsync(0);
    expect((box.requests[0]!.form.get("files") as File).name).toBe("docs/r.txt");
    expect(controller.getState().interruptedFiles).toEqual([]);
  });

  it.each([
    ["unreadable JSON", "{not json"],
    ["JSON that is not a record", "[1,2]"],
  ])("starts empty from %s and says so on the console", (_case, text) => {
    const storage = memoryStorage();
    storage.data.set(uploadStateKey("col-1"), text);
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const controller = new UploadController({ collectionId: "col-1", storage });
    expect(controller.getState()).toMatchObject({
      totalFiles: 0,
      currentlyUploading: [],
      completedFiles: [],
      failedFilesList: [],
      isUploading: false,
    });
    expect(error).toHaveBeenCalledWith("Failed to parse saved upload state:", expect.anything());
    error.mockRestore();
  });

  it("goes from storage once nothing is left, so a removed file does not come back", async () => {
    const storage = memoryStorage();
    const box = heldBox();
    const controller = new UploadController({ collectionId: "col-1", send: box.send, storage });
    void controller.uploadFiles({ ...TARGET, files: [file("a.txt")] });
    await vi.advanceTimersByTimeAsync(0);
    box.requests[0]!.answer(ok);
    await vi.advanceTimersByTimeAsync(1000);
    expect(storage.data.has(uploadStateKey("col-1"))).toBe(true);

    controller.removeFromLocalStorage(controller.getState().completedFiles[0]!.id);
    await vi.advanceTimersByTimeAsync(1000);
    expect(storage.data.has(uploadStateKey("col-1"))).toBe(false);
  });
});
