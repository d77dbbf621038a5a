// The attachment status store: what the box's "task_update" events say about each uploaded file,
// kept per client id (else file id, else task id). Chat attachments, the document-writing view and
// the collection page each keep their own copy, fed by the same events. `applyTaskUpdate` is a
// pure fold: a store and one event in, a new store out.

import type { TaskData, TaskUpdate } from "./events";

export type AttachmentUiStatus = "pending" | "uploading" | "processing" | "completed" | "error";

/** Stored phase states, as the box keeps them. */
export type StoredPhaseStatus = "pending" | "in_progress" | "completed" | "failed";

export interface AttachmentStatus {
  status: AttachmentUiStatus;
  /** 0..100. */
  progress: number;
  message: string;
  error?: string;
  /** The processing status as received, except "completed" for "graphrag_completed". */
  wsStatus: string;
  task_data: TaskData & {
    colpaliStatus?: string;
    graphragStatus?: string;
    colpaliProgress: number;
    graphragProgress: number;
  };
  /** Arrival time, ms. */
  timestamp: number;
}

export interface AttachmentStore {
  statuses: Readonly<Record<string, AttachmentStatus>>;
  /** Client id remembered per task id. */
  taskClients: Readonly<Record<string, string>>;
}

export const emptyAttachmentStore: AttachmentStore = Object.freeze({ statuses: {}, taskClients: {} });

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
/** What a record that is done at 100 still takes. */
const LATE = new Set(["graphrag_completed", "summary_completed", "error", "failed", "graphrag_error"]);

export function mapTaskStatusToUIStatus(status: string, chatAttachment: boolean): AttachmentUiStatus {
  if (status === "pending") return "pending";
  if (status === "uploading") return "uploading";
  if (PROCESSING.has(status)) return "processing";
  if (status === "colpali_completed") return chatAttachment ? "processing" : "completed";
  if (status === "graphrag_queued") return "pending";
  if (COMPLETED.has(status)) return "completed";
  if (FAILED.has(status)) return "error";
  return "pending";
}

const DEFAULT_MESSAGES: Record<string, string> = {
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
  return Object.hasOwn(DEFAULT_MESSAGES, status) ? DEFAULT_MESSAGES[status]! : "Processing...";
}

const PHASE_PROGRESS: Record<string, number> = {
  validation: 5,
  optimization: 25,
  embedding: 45,
  colpali: 60,
  saving_results: 70,
  graphrag: 80,
  docling: 30,
  completed: 100,
  error: 0,
};

export function calculateProgressForPhase(phase: string): number {
  return Object.hasOwn(PHASE_PROGRESS, phase) ? PHASE_PROGRESS[phase]! : 0;
}

export function mapToDbStatus(status: AttachmentUiStatus): StoredPhaseStatus {
  switch (status) {
    case "completed":
      return "completed";
    case "error":
      return "failed";
    case "processing":
    case "uploading":
      return "in_progress";
    default:
      return "pending";
  }
}

const text = (value: unknown): string | undefined => (typeof value === "string" && value !== "" ? value : undefined);
const number = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;

/** The event as an object: objects as sent, JSON text parsed; anything else is null. */
export function readTaskUpdate(payload: unknown): TaskUpdate | null {
  let value = payload;
  if (typeof value === "string") {
    try {
      value = JSON.parse(value);
    } catch {
      return null;
    }
  }
  return typeof value === "object" && value !== null && !Array.isArray(value) ? value : null;
}

/** The client id an event names, at its top level or inside `task_data`. */
export function taskClientId(update: TaskUpdate): string | undefined {
  return text(update.client_id) ?? text(update.task_data?.client_id);
}

/**
 * Folds one task update into the store. Events without `task_data` or without any id are left
 * out, as are stale ones (earlier than the key's last update) and, for a record already done at
 * 100, anything but a late graph or failure status.
 */
export function applyTaskUpdate(store: AttachmentStore, payload: unknown, now: number): AttachmentStore {
  const update = readTaskUpdate(payload);
  if (!update) return store;
  const data = update.task_data;
  const clientId = taskClientId(update);
  const fileId = text(data?.file_id);
  const taskId = text(update.task_id);
  const invocationId = text(data?.invocation_id);
  if (!clientId && !fileId && !taskId && !invocationId) return store;
  if (typeof data !== "object" || data === null) {
    console.error("[DocumentAttachmentStatus] Error processing WebSocket message:", "no task_data");
    return store;
  }

  let taskClients = store.taskClients;
  if (taskId && clientId && taskClients[taskId] !== clientId) taskClients = { ...taskClients, [taskId]: clientId };
  const remembered = taskId ? taskClients[taskId] : undefined;
  const key = clientId ?? remembered ?? fileId ?? taskId;
  if (!key) return store;

  const previous = store.statuses[key];
  if (previous && now < previous.timestamp) {
    console.log("[DocumentAttachmentStatus] Ignoring stale update for:", key);
    return taskClients === store.taskClients ? store : { ...store, taskClients };
  }
  const status = text(update.status) ?? "";
  if (previous?.status === "completed" && previous.progress === 100 && !LATE.has(status)) {
    return taskClients === store.taskClients ? store : { ...store, taskClients };
  }

  const chatAttachment = clientId !== undefined || remembered !== undefined;
  let uiStatus = mapTaskStatusToUIStatus(status, chatAttachment);
  let message = text(data.message) ?? getDefaultMessageForStatus(status);
  const lower = message.toLowerCase();
  const graph =
    status.startsWith("graphrag_") ||
    (lower.includes("knowledge") && lower.includes("graph")) ||
    (lower.includes("entities") && lower.includes("relationships"));
  const analysis =
    !graph &&
    (status === "processing" ||
      status === "colpali_processing" ||
      status === "uploading" ||
      ["analyzing content", "optimizing", "creating embeddings", "processing page"].some((w) => lower.includes(w)));

  let progress = number(data.progress) ?? 0;
  const phase = text(data.phase);
  if (phase && !progress) progress = calculateProgressForPhase(phase);
  if (graph && progress < 80 && status !== "graphrag_completed") progress = 80;
  if (COMPLETED.has(status)) progress = 100;
  progress = Math.max(0, Math.min(100, progress));

  let wsStatus = status;
  if (status === "graphrag_completed") {
    message = "Document processing completed successfully";
    wsStatus = "completed";
    uiStatus = "completed";
  } else if (status === "summary_completed") {
    message = "Document processing completed successfully";
  } else if (status === "completed" && message.includes("graph")) {
    message = "Document processing completed successfully";
  }
  const page = number(data.current_page);
  const pages = number(data.total_pages);
  if (page !== undefined && pages !== undefined) message = `${message} (Page ${page}/${pages})`;

  const own = data as TaskData & Record<string, unknown>;
  const record: AttachmentStatus = {
    status: uiStatus,
    progress,
    message,
    wsStatus,
    task_data: {
      ...own,
      colpaliStatus: analysis ? mapToDbStatus(uiStatus) : text(own.colpaliStatus),
      graphragStatus: graph ? mapToDbStatus(uiStatus) : text(own.graphragStatus),
      colpaliProgress: analysis ? progress : (number(own.colpaliProgress) ?? 0),
      graphragProgress: graph ? progress : (number(own.graphragProgress) ?? 0),
    },
    timestamp: now,
  };
  const error = text(data.error);
  if (error) record.error = error;

  const statuses: Record<string, AttachmentStatus> = { ...store.statuses, [key]: record };
  if (invocationId && invocationId !== key) statuses[invocationId] = record;
  return { statuses, taskClients };
}

/** Folds a run of updates, all arrived at `now`. */
export function applyTaskUpdates(store: AttachmentStore, payloads: readonly unknown[], now: number): AttachmentStore {
  let next = store;
  for (const payload of payloads) next = applyTaskUpdate(next, payload, now);
  return next;
}
