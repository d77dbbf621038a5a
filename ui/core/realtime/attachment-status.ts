// The attachment status store: what the box's "task_update" events say about each uploaded file,
// kept per client id (else file id, else task id), with the status, message and phase tables.
// Chat attachments and the collection page each keep their own copy, fed by the same events.
// `applyTaskUpdates` is a pure fold: a store and a run of events in, a new store out (the input
// store is never changed).

import type { TaskData, TaskUpdate } from "./events";

export type UIStatus = "pending" | "uploading" | "processing" | "completed" | "error";
export type DbStatus = "pending" | "in_progress" | "completed" | "failed";

export interface AttachmentTaskData extends TaskData {
  colpaliStatus?: string;
  graphragStatus?: string;
  colpaliProgress?: number;
  graphragProgress?: number;
  vector_id?: string;
}

export interface AttachmentStatusRecord {
  status: UIStatus;
  progress: number;
  message: string;
  error?: string;
  wsStatus: string;
  task_data: AttachmentTaskData;
  timestamp: number;
}

/** Records by key, the last arrival time per key and the client id remembered per task. */
export interface StatusStoreState {
  records: Record<string, AttachmentStatusRecord>;
  lastSeen: Record<string, number>;
  taskClients: Record<string, string>;
}

export const emptyStatusStore: StatusStoreState = { records: {}, lastSeen: {}, taskClients: {} };

const PROCESSING = new Set([
  "processing",
  "colpali_processing",
  "graphrag_starting",
  "graphrag_processing",
  "graphrag_progress",
  "docling_processing",
  "summary_started",
  "summary_progress",
]);
const COMPLETED = new Set(["completed", "graphrag_completed", "summary_completed"]);
const FAILED = new Set(["failed", "error", "graphrag_error", "summary_error"]);

export function mapTaskStatusToUIStatus(status: string, isChatAttachment = false): UIStatus {
  if (status === "pending" || status === "graphrag_queued") return "pending";
  if (status === "uploading") return "uploading";
  if (PROCESSING.has(status)) return "processing";
  if (status === "colpali_completed") return isChatAttachment ? "processing" : "completed";
  if (COMPLETED.has(status)) return "completed";
  if (FAILED.has(status)) return "error";
  return "pending";
}

const DEFAULT_MESSAGES: Partial<Record<string, string>> = {
  pending: "Waiting to start...",
  uploading: "Uploading document...",
  processing: "Processing document...",
  completed: "Processing completed",
  failed: "Processing failed",
  error: "An error occurred",
  colpali_processing: "Analyzing document content...",
  colpali_completed: "Image analysis completed, starting knowledge graph extraction",
  graphrag_queued: "Knowledge graph analysis queued...",
  graphrag_starting: "Starting knowledge graph analysis...",
  graphrag_processing: "Building knowledge graph...",
  graphrag_progress: "Analyzing entities and relationships...",
  graphrag_completed: "Knowledge graph completed",
  graphrag_error: "Knowledge graph analysis failed",
  docling_processing: "Converting to markdown...",
  summary_started: "Starting collection summary...",
  summary_progress: "Generating collection summary...",
  summary_completed: "Collection summary completed",
  summary_error: "Summary generation failed",
};

export function getDefaultMessageForStatus(status: string): string {
  return Object.hasOwn(DEFAULT_MESSAGES, status) ? (DEFAULT_MESSAGES[status] ?? "Processing...") : "Processing...";
}

const PHASE_PERCENT: Partial<Record<string, number>> = {
  validation: 5,
  optimization: 25,
  embedding: 45,
  colpali: 60,
  saving_results: 70,
  graphrag: 85,
  docling: 95,
  completed: 100,
};

/** The percentage a phase stands for; "error" and unknown phases keep the progress as it was. */
export function calculateProgressForPhase(phase: string, currentProgress: number): number {
  return Object.hasOwn(PHASE_PERCENT, phase) ? (PHASE_PERCENT[phase] ?? currentProgress) : currentProgress;
}

export function mapToDbStatus(status: string): DbStatus {
  if (status === "uploading" || status === "processing") return "in_progress";
  if (status === "completed") return "completed";
  if (status === "error") return "failed";
  return "pending";
}

const LATE_STATUSES = new Set(["graphrag_completed", "summary_completed", "error", "failed", "graphrag_error"]);
const ANALYSIS_WORDS = ["analyzing content", "optimizing", "creating embeddings", "processing page"];
export const DONE_MESSAGE = "Document processing completed successfully";

function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

/** Reads a payload (an object or JSON text of one); none for text that is not JSON. */
export function readTaskUpdate(payload: unknown): TaskUpdate | null {
  if (typeof payload === "string") {
    try {
      const parsed: unknown = JSON.parse(payload);
      return parsed !== null && typeof parsed === "object" ? parsed : null;
    } catch {
      return null;
    }
  }
  return payload !== null && typeof payload === "object" ? payload : null;
}

/** The client id an event names, at its top level or inside `task_data`. */
export function taskClientId(update: TaskUpdate): string | undefined {
  return text(update.client_id) ?? text(update.task_data?.client_id);
}

/**
 * A store being changed by a run of updates: each table is copied once, at its first change, and
 * then written in place, so a batch of n updates costs O(n) plus one copy rather than n copies.
 */
interface Draft {
  readonly base: StatusStoreState;
  records: Record<string, AttachmentStatusRecord>;
  lastSeen: Record<string, number>;
  taskClients: Record<string, string>;
}

function setRecord(draft: Draft, key: string, record: AttachmentStatusRecord, now: number): void {
  if (draft.records === draft.base.records) draft.records = { ...draft.records };
  if (draft.lastSeen === draft.base.lastSeen) draft.lastSeen = { ...draft.lastSeen };
  draft.records[key] = record;
  draft.lastSeen[key] = now;
}

/** Applies one update to the draft; logs as the store does for dropped and stale updates. */
function applyToDraft(draft: Draft, payload: unknown, now: number): void {
  const update = readTaskUpdate(payload);
  if (update === null) return;
  const data = update.task_data;
  const clientId = taskClientId(update);
  const fileId = text(data?.file_id);
  const taskId = text(update.task_id);
  const invocationId = text(data?.invocation_id);
  if (!clientId && !fileId && !taskId && !invocationId) return;
  if (data === undefined || data === null || typeof data !== "object") {
    console.error("[DocumentAttachmentStatus] Error processing WebSocket message:", new Error("task_data missing"));
    return;
  }

  if (taskId && clientId && draft.taskClients[taskId] !== clientId) {
    if (draft.taskClients === draft.base.taskClients) draft.taskClients = { ...draft.taskClients };
    draft.taskClients[taskId] = clientId;
  }
  const remembered = taskId ? draft.taskClients[taskId] : undefined;
  const key = clientId ?? remembered ?? fileId ?? taskId;
  if (key === undefined) return;

  const last = draft.lastSeen[key];
  if (last !== undefined && now < last) {
    console.log("[DocumentAttachmentStatus] Ignoring stale update for:", key);
    return;
  }

  const status = typeof update.status === "string" ? update.status : "";
  const existing = draft.records[key];
  if (existing && existing.status === "completed" && existing.progress === 100 && !LATE_STATUSES.has(status)) return;

  const isChatAttachment = Boolean(clientId ?? remembered);
  const uiStatus = mapTaskStatusToUIStatus(status, isChatAttachment);
  let message = text(data.message) ?? getDefaultMessageForStatus(status);
  const lower = message.toLowerCase();
  const isGraph =
    status.startsWith("graphrag_") ||
    (lower.includes("knowledge") && lower.includes("graph")) ||
    (lower.includes("entities") && lower.includes("relationships"));
  const isAnalysis =
    !isGraph &&
    (status === "processing" ||
      status === "colpali_processing" ||
      status === "uploading" ||
      ANALYSIS_WORDS.some((w) => lower.includes(w)));

  let progress = finite(data.progress) ?? 0;
  const phase = text(data.phase);
  if (phase && progress === 0) progress = calculateProgressForPhase(phase, progress);
  if (isGraph && progress < 80 && status !== "graphrag_completed") progress = 80;
  if (COMPLETED.has(status)) progress = 100;
  progress = Math.max(0, Math.min(100, progress));

  let wsStatus = status;
  if (status === "graphrag_completed") {
    message = DONE_MESSAGE;
    wsStatus = "completed";
  } else if (status === "summary_completed") {
    message = DONE_MESSAGE;
  } else if (status === "completed" && message.includes("graph")) {
    message = DONE_MESSAGE;
  }

  const page = finite(data.current_page);
  const pages = finite(data.total_pages);
  if (page !== undefined && pages !== undefined) message = `${message} (Page ${page}/${pages})`;

  const db = mapToDbStatus(uiStatus);
  const record: AttachmentStatusRecord = {
    status: uiStatus,
    progress,
    message,
    error: typeof data.error === "string" ? data.error : undefined,
    wsStatus,
    task_data: {
      ...data,
      colpaliStatus: isAnalysis ? db : text(data.colpaliStatus),
      graphragStatus: isGraph ? db : text(data.graphragStatus),
      colpaliProgress: isAnalysis ? progress : (finite(data.colpaliProgress) ?? 0),
      graphragProgress: isGraph ? progress : (finite(data.graphragProgress) ?? 0),
    },
    timestamp: now,
  };
  setRecord(draft, key, record, now);
  if (invocationId && invocationId !== key) setRecord(draft, invocationId, record, now);
}

/**
 * Folds a run of updates, all arrived at `now`, in one pass: the same state when they change
 * nothing, else a new one whose unchanged records keep their identity.
 */
export function applyTaskUpdates(state: StatusStoreState, payloads: readonly unknown[], now: number): StatusStoreState {
  const draft: Draft = { base: state, ...state };
  for (const payload of payloads) applyToDraft(draft, payload, now);
  if (draft.records === state.records && draft.lastSeen === state.lastSeen && draft.taskClients === state.taskClients)
    return state;
  return { records: draft.records, lastSeen: draft.lastSeen, taskClients: draft.taskClients };
}

/**
 * Applies one task update arriving at `now` to the store; returns the same state when the update
 * changes nothing. Logs as the store does for dropped and stale updates.
 */
export function applyTaskUpdate(state: StatusStoreState, payload: unknown, now: number): StatusStoreState {
  return applyTaskUpdates(state, [payload], now);
}
