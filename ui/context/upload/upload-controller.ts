// The upload controller of one collection: files go to the box's ingestion endpoint in groups of
// three started together and awaited together; the state follows every transfer and is kept in
// local storage (without bytes) after one second of quiet. Failed files stay listed until they
// are sent again or removed.

import { exceedsUploadLimit, TOO_LARGE_REASON } from "@/core/box/upload-limit";
import { createXhrSender, isAbortError, type SendIngestion } from "./transfer";
import {
  emptyUploadState,
  isEmptyUploadState,
  restoreUploadState,
  toSavedForm,
  uploadStateKey,
  type UploadEntry,
  type UploadState,
} from "./upload-state";

export const GROUP_SIZE = 3;
export const PERSIST_QUIET_MS = 1000;
export const TIMED_OUT_REASON = "Upload timed out: the box did not answer in time";

/** A file the box cannot take because of its size: sending it again would fail the same way. */
class TooLargeError extends Error {}

/** Where a batch goes: the collection, the box's base address and the sign-in token (or none). */
export interface UploadTarget {
  collection: string;
  address: string;
  jwtToken?: string | null;
}

export interface UploadFilesInput extends UploadTarget {
  files: readonly File[];
}

export interface UploadControllerOptions {
  collectionId: string;
  send?: SendIngestion;
  storage?: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
  now?: () => number;
  random?: () => number;
  /** Told the path of each file the box stored in place of one it already held under that path. */
  onReplaced?: (path: string) => void;
}

type Listener = () => void;

/** The relative path the picker gave the file (folder name, sub-folders and name), or "". */
function relativePathOf(file: File): string {
  const path = (file as File & { webkitRelativePath?: string }).webkitRelativePath;
  return typeof path === "string" ? path : "";
}

/** The paths of the files the box's answer says took the place of a stored one. */
function replacedPaths(reply: unknown): string[] {
  const files = (reply as { files?: unknown } | null)?.files;
  if (!Array.isArray(files)) return [];
  return files.flatMap((f: unknown) => {
    const { replaced, path, name } = (f ?? {}) as { replaced?: unknown; path?: unknown; name?: unknown };
    if (replaced !== true) return [];
    return [typeof path === "string" && path !== "" ? path : typeof name === "string" ? name : ""];
  });
}

function failureMessage(error: unknown): string {
  return error instanceof Error && error.message !== "" ? error.message : "Upload failed";
}

export class UploadController {
  readonly collectionId: string;
  #state: UploadState;
  readonly #listeners = new Set<Listener>();
  readonly #send: SendIngestion;
  readonly #storage: UploadControllerOptions["storage"];
  readonly #now: () => number;
  readonly #random: () => number;
  readonly #onReplaced: (path: string) => void;
  /** Where each queued or sent entry goes; only in memory, like the bytes. */
  readonly #targets = new Map<string, UploadTarget>();
  #running: Promise<void> | null = null;
  #persistTimer: ReturnType<typeof setTimeout> | null = null;
  #disposed = false;

  constructor(options: UploadControllerOptions) {
    this.collectionId = options.collectionId;
    this.#send = options.send ?? createXhrSender();
    this.#storage = options.storage === undefined ? globalThis.localStorage : options.storage;
    this.#now = options.now ?? Date.now;
    this.#random = options.random ?? Math.random;
    this.#onReplaced = options.onReplaced ?? (() => undefined);
    this.#state = this.#read();
  }

  // ---- state ----

  getState = (): UploadState => this.#state;

  subscribe = (listener: Listener): (() => void) => {
    this.#listeners.add(listener);
    return () => this.#listeners.delete(listener);
  };

  /**
   * Every change is a function of the latest state, so transfers settling together keep each other's
   * work. Progress alone is not saved (a reload turns transfers into interrupted files anyway): with
   * real progress arriving many times a second, it would keep the one-second wait from ever ending.
   */
  #update(change: (state: UploadState) => UploadState, save = true): void {
    const next = change(this.#state);
    if (next === this.#state) return;
    this.#state = next;
    if (save) this.#schedulePersist();
    for (const listener of this.#listeners) listener();
  }

  #patchEntry(id: string, patch: Partial<UploadEntry>, save = true): void {
    this.#update(
      (s) => ({
        ...s,
        currentlyUploading: s.currentlyUploading.map((e) => (e.id === id ? { ...e, ...patch } : e)),
      }),
      save,
    );
  }

  // ---- persistence ----

  #read(): UploadState {
    let saved: string | null = null;
    try {
      saved = this.#storage?.getItem(uploadStateKey(this.collectionId)) ?? null;
    } catch (error) {
      console.error("Failed to read saved upload state:", error);
    }
    return restoreUploadState(saved);
  }

  #schedulePersist(): void {
    if (!this.#storage || this.#disposed) return;
    if (this.#persistTimer !== null) clearTimeout(this.#persistTimer);
    this.#persistTimer = setTimeout(() => {
      this.#persistTimer = null;
      this.#persist();
    }, PERSIST_QUIET_MS);
  }

  #persist(): void {
    const key = uploadStateKey(this.collectionId);
    try {
      // Nothing left: the key goes, so entries removed by the user do not come back after a reload.
      if (isEmptyUploadState(this.#state)) this.#storage?.removeItem(key);
      else this.#storage?.setItem(key, JSON.stringify(toSavedForm(this.#state)));
    } catch (error) {
      console.error("Failed to save upload state:", error);
    }
  }

  /** Writes a pending change at once (the page is going away). */
  flush(): void {
    if (this.#persistTimer === null) return;
    clearTimeout(this.#persistTimer);
    this.#persistTimer = null;
    this.#persist();
  }

  dispose(): void {
    this.flush();
    this.#disposed = true;
    this.#listeners.clear();
  }

  // ---- entries ----

  #entryId(position: number): string {
    const random = this.#random().toString(36).slice(2, 11);
    return `upload-${this.#now()}-${position}-${random}`;
  }

  #newEntry(file: File, position: number, relativePath = relativePathOf(file)): UploadEntry {
    return {
      file,
      id: this.#entryId(position),
      uploadStatus: "pending",
      uploadProgress: 0,
      name: file.name,
      size: file.size,
      type: file.type,
      lastModified: file.lastModified,
      webkitRelativePath: relativePath,
    };
  }

  // ---- batches ----

  /** Starts a batch of `files`; while one runs they join it. Resolves when the batch has ended. */
  uploadFiles = ({ files, ...target }: UploadFilesInput): Promise<void> => {
    return this.#enqueue(
      files.map((file, position) => this.#newEntry(file, position)),
      target,
    );
  };

  /** Sends a failed file again, with its bytes kept from the first attempt. */
  retryUpload = (id: string, target?: UploadTarget): Promise<void> => {
    const failed = this.#state.failedFilesList.find((e) => e.id === id);
    const goesTo = target ?? this.#targets.get(id);
    if (!failed?.file || !goesTo) return Promise.resolve();
    return this.#resend(id, this.#newEntry(failed.file, 0, failed.webkitRelativePath), goesTo);
  };

  /** Sends a failed or interrupted file again from bytes chosen anew, under its old relative path. */
  chooseAgain = (id: string, file: File, target: UploadTarget): Promise<void> => {
    const old = [...this.#state.failedFilesList, ...this.#state.interruptedFiles].find((e) => e.id === id);
    if (!old) return Promise.resolve();
    return this.#resend(id, this.#newEntry(file, 0, old.webkitRelativePath), target);
  };

  #resend(oldId: string, entry: UploadEntry, target: UploadTarget): Promise<void> {
    this.#targets.delete(oldId);
    this.#update((s) => {
      const wasFailed = s.failedFilesList.some((e) => e.id === oldId);
      return {
        ...s,
        failedFiles: wasFailed ? Math.max(0, s.failedFiles - 1) : s.failedFiles,
        failedFilesList: s.failedFilesList.filter((e) => e.id !== oldId),
        interruptedFiles: s.interruptedFiles.filter((e) => e.id !== oldId),
      };
    });
    return this.#enqueue([entry], target);
  }

  /** Drops the entry from every list of the state (written with the next save). */
  removeFromLocalStorage = (id: string): void => {
    this.#targets.delete(id);
    this.#update((s) => {
      const drop = (list: UploadEntry[]) => (list.some((e) => e.id === id) ? list.filter((e) => e.id !== id) : list);
      const next = {
        ...s,
        currentlyUploading: drop(s.currentlyUploading),
        completedFiles: drop(s.completedFiles),
        failedFilesList: drop(s.failedFilesList),
        interruptedFiles: drop(s.interruptedFiles),
      };
      const same =
        next.currentlyUploading === s.currentlyUploading &&
        next.completedFiles === s.completedFiles &&
        next.failedFilesList === s.failedFilesList &&
        next.interruptedFiles === s.interruptedFiles;
      return same ? s : next;
    });
  };

  #enqueue(entries: UploadEntry[], target: UploadTarget): Promise<void> {
    for (const entry of entries) this.#targets.set(entry.id, target);
    if (this.#running) {
      this.#update((s) => ({
        ...s,
        totalFiles: s.totalFiles + entries.length,
        queuedFiles: [...s.queuedFiles, ...entries],
      }));
      return this.#running;
    }
    // A new batch: fresh counters and transfer lists; failed and interrupted files stay listed.
    this.#update((s) => ({
      ...emptyUploadState(),
      totalFiles: entries.length,
      queuedFiles: entries,
      failedFilesList: s.failedFilesList,
      interruptedFiles: s.interruptedFiles,
      isUploading: true,
    }));
    const run = this.#runBatch().finally(() => {
      this.#running = null;
    });
    this.#running = run;
    return run;
  }

  async #runBatch(): Promise<void> {
    try {
      while (this.#state.queuedFiles.length > 0 && !this.#disposed) {
        const group = this.#state.queuedFiles.slice(0, GROUP_SIZE);
        const started = group.map((e): UploadEntry => ({ ...e, uploadStatus: "uploading", uploadProgress: 0 }));
        this.#update((s) => ({
          ...s,
          queuedFiles: s.queuedFiles.slice(group.length),
          currentlyUploading: [...s.currentlyUploading, ...started],
        }));
        // The next group starts only when the slowest of this one has ended.
        await Promise.all(started.map((entry) => this.#transfer(entry)));
      }
    } catch (error) {
      console.error("Upload batch failed:", error);
    } finally {
      this.#update((s) => (s.isUploading ? { ...s, isUploading: false } : s));
    }
  }

  async #transfer(entry: UploadEntry): Promise<void> {
    const target = this.#targets.get(entry.id);
    try {
      if (!target || !entry.file) throw new Error("Upload failed");
      if (exceedsUploadLimit(entry.file)) throw new TooLargeError(TOO_LARGE_REASON);
      const form = new FormData();
      form.append("collection", target.collection);
      form.append("file_id", entry.id);
      form.append("files", entry.file, entry.webkitRelativePath || entry.name);
      this.#patchEntry(entry.id, { uploadStatus: "uploading", uploadProgress: 0 });

      let shown = 0;
      const answer = await this.#send({
        url: `${target.address}/api/upload`,
        form,
        jwtToken: target.jwtToken,
        // Bytes sent are not yet bytes accepted: 100 waits for the box's answer.
        onProgress: (fraction) => {
          const percent = Math.min(99, Math.floor(fraction * 100));
          if (percent <= shown) return;
          shown = percent;
          this.#patchEntry(entry.id, { uploadProgress: percent }, false);
        },
      });
      if (answer.status < 200 || answer.status > 299) {
        const message = `Upload failed: ${answer.status} ${answer.statusText} - ${answer.body}`;
        throw answer.status === 413 ? new TooLargeError(message) : new Error(message);
      }
      this.#patchEntry(entry.id, { uploadProgress: 100 });
      const reply: unknown = JSON.parse(answer.body);
      for (const path of replacedPaths(reply)) this.#onReplaced(path);
      const uploadedAt = this.#now();
      this.#targets.delete(entry.id);
      this.#update((s) => {
        const current = s.currentlyUploading.find((e) => e.id === entry.id) ?? entry;
        return {
          ...s,
          uploadedFiles: s.uploadedFiles + 1,
          currentlyUploading: s.currentlyUploading.filter((e) => e.id !== entry.id),
          completedFiles: [
            ...s.completedFiles,
            { ...current, uploadStatus: "completed", uploadProgress: 100, uploadedAt },
          ],
        };
      });
    } catch (error) {
      const timedOut = isAbortError(error);
      this.#update((s) => {
        const current = s.currentlyUploading.find((e) => e.id === entry.id) ?? entry;
        const failed: UploadEntry = {
          ...current,
          uploadStatus: "error",
          uploadProgress: 0,
          error: timedOut ? TIMED_OUT_REASON : failureMessage(error),
          ...(error instanceof TooLargeError ? { tooLarge: true } : {}),
        };
        return {
          ...s,
          // A time-out is not counted as a failure of the batch, but the file stays listed to be sent again.
          failedFiles: timedOut ? s.failedFiles : s.failedFiles + 1,
          currentlyUploading: s.currentlyUploading.filter((e) => e.id !== entry.id),
          failedFilesList: [...s.failedFilesList, failed],
        };
      });
    }
  }
}
