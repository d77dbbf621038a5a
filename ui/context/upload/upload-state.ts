// The upload state of one collection and its persisted form: what survives a reload (never the
// file bytes), and how a saved form is read back.

export type UploadStatus = "pending" | "uploading" | "completed" | "error" | "interrupted";

export interface UploadEntry {
  /** The bytes; only in memory. Entries restored after a reload have none. */
  file?: File;
  /** "upload-" + ms + "-" + position in the selection + "-" + random base-36; the box's client id. */
  id: string;
  uploadStatus: UploadStatus;
  /** 0..100, following the bytes sent. */
  uploadProgress: number;
  name: string;
  size: number;
  type: string;
  lastModified?: number;
  /** Path below the chosen folder ("" for single files); the part's file name when set. */
  webkitRelativePath: string;
  /** ms; set when the box accepted the file. */
  uploadedAt?: number;
  error?: string;
  /** Refused for its size: sending the same file again would fail the same way. */
  tooLarge?: boolean;
}

export interface UploadState {
  totalFiles: number;
  uploadedFiles: number;
  failedFiles: number;
  /** Waiting in the current batch for their group. */
  queuedFiles: UploadEntry[];
  /** In transfer, in the order they were started. */
  currentlyUploading: UploadEntry[];
  /** Accepted by the box, not yet matched with the folder listing. */
  completedFiles: UploadEntry[];
  /** Failed, with their reason; they stay until sent again or removed. */
  failedFilesList: UploadEntry[];
  /** Queued or in transfer when the page went away; their bytes must be chosen again. */
  interruptedFiles: UploadEntry[];
  isUploading: boolean;
}

export const UPLOAD_STATE_KEY_PREFIX = "uploadState_";

export function uploadStateKey(collectionId: string): string {
  return UPLOAD_STATE_KEY_PREFIX + collectionId;
}

export function emptyUploadState(): UploadState {
  return {
    totalFiles: 0,
    uploadedFiles: 0,
    failedFiles: 0,
    queuedFiles: [],
    currentlyUploading: [],
    completedFiles: [],
    failedFilesList: [],
    interruptedFiles: [],
    isUploading: false,
  };
}

/** Nothing left to show or to keep. */
export function isEmptyUploadState(state: UploadState): boolean {
  return (
    state.queuedFiles.length === 0 &&
    state.currentlyUploading.length === 0 &&
    state.completedFiles.length === 0 &&
    state.failedFilesList.length === 0 &&
    state.interruptedFiles.length === 0 &&
    state.failedFiles === 0
  );
}

type SavedEntry = Omit<UploadEntry, "file">;

/** An entry in transfer or done, as written: no bytes, no acceptance time. */
function brief(entry: UploadEntry): SavedEntry {
  const { id, name, size, type, uploadStatus, uploadProgress, webkitRelativePath } = entry;
  return { id, name, size, type, uploadStatus, uploadProgress, webkitRelativePath };
}

/** A failed or interrupted entry, as written: everything but the bytes. */
function withoutBytes(entry: UploadEntry): SavedEntry {
  const { file: _bytes, ...rest } = entry;
  return rest;
}

export interface SavedUploadState {
  totalFiles: number;
  uploadedFiles: number;
  failedFiles: number;
  queuedFiles: SavedEntry[];
  currentlyUploading: SavedEntry[];
  completedFiles: SavedEntry[];
  failedFilesList: SavedEntry[];
  interruptedFiles: SavedEntry[];
  isUploading: boolean;
}

export function toSavedForm(state: UploadState): SavedUploadState {
  return {
    totalFiles: state.totalFiles,
    uploadedFiles: state.uploadedFiles,
    failedFiles: state.failedFiles,
    queuedFiles: state.queuedFiles.map(brief),
    currentlyUploading: state.currentlyUploading.map(brief),
    completedFiles: state.completedFiles.map(brief),
    failedFilesList: state.failedFilesList.map(withoutBytes),
    interruptedFiles: state.interruptedFiles.map(withoutBytes),
    isUploading: state.isUploading,
  };
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function count(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? Math.floor(value) : 0;
}

function entries(value: unknown): UploadEntry[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).map((raw) => ({
    id: typeof raw.id === "string" ? raw.id : "",
    name: typeof raw.name === "string" ? raw.name : "",
    size: count(raw.size),
    type: typeof raw.type === "string" ? raw.type : "",
    webkitRelativePath: typeof raw.webkitRelativePath === "string" ? raw.webkitRelativePath : "",
    uploadStatus: (typeof raw.uploadStatus === "string" ? raw.uploadStatus : "pending") as UploadStatus,
    uploadProgress: Math.min(100, count(raw.uploadProgress)),
    ...(typeof raw.lastModified === "number" ? { lastModified: raw.lastModified } : {}),
    ...(typeof raw.uploadedAt === "number" ? { uploadedAt: raw.uploadedAt } : {}),
    ...(typeof raw.error === "string" ? { error: raw.error } : {}),
    ...(raw.tooLarge === true ? { tooLarge: true } : {}),
  }));
}

export const INTERRUPTED_REASON = "The page was closed before this file was sent";

/**
 * The state saved under the collection's key, as a new page starts with it: no batch running, and
 * the files that were queued or in transfer listed as interrupted (nothing sends them any more).
 * Unreadable text gives the empty state.
 */
export function restoreUploadState(saved: string | null): UploadState {
  if (saved === null) return emptyUploadState();
  let raw: unknown;
  try {
    raw = JSON.parse(saved);
  } catch (error) {
    console.error("Failed to parse saved upload state:", error);
    return emptyUploadState();
  }
  if (!isRecord(raw)) {
    console.error("Failed to parse saved upload state:", "not an object");
    return emptyUploadState();
  }
  const cutShort = [...entries(raw.currentlyUploading), ...entries(raw.queuedFiles)].map((entry): UploadEntry => ({
    ...entry,
    uploadStatus: "interrupted",
    uploadProgress: 0,
    error: INTERRUPTED_REASON,
  }));
  return {
    totalFiles: count(raw.totalFiles),
    uploadedFiles: count(raw.uploadedFiles),
    failedFiles: count(raw.failedFiles),
    queuedFiles: [],
    currentlyUploading: [],
    completedFiles: entries(raw.completedFiles),
    failedFilesList: entries(raw.failedFilesList),
    interruptedFiles: [...entries(raw.interruptedFiles), ...cutShort],
    isUploading: false,
  };
}
