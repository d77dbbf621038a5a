// What the chat input derives from an attachment's status record: the tile's status, whether it
// holds sending, and its caption.

import type { AttachmentStatusRecord, UIStatus } from "@/core/realtime/attachment-status";

/** A processing status that means the document is done (the first tile rule). */
export function isCompletionWsStatus(wsStatus: string | undefined, message: string | undefined): boolean {
  if (!wsStatus) return false;
  if (wsStatus === "graphrag_completed" || wsStatus === "summary_completed" || wsStatus.startsWith("summary_")) {
    return true;
  }
  return wsStatus === "completed" && (message ?? "").toLowerCase().includes("completed");
}

export type TileStatus = UIStatus | "graph_processing";

/** The status of an attachment's tile in the input's strip. */
export function tileStatus(
  hasClientId: boolean,
  record: AttachmentStatusRecord | undefined,
  trackerStatus: string | undefined,
): string {
  if (record && isCompletionWsStatus(record.wsStatus, record.message)) return "completed";
  if (record?.status === "error") return "error";
  if (hasClientId && record) return "processing";
  return trackerStatus ?? "completed";
}

/** Whether one attachment's record holds back sending. */
export function recordHoldsSending(record: AttachmentStatusRecord | undefined): boolean {
  if (!record) return false;
  const done = isCompletionWsStatus(record.wsStatus, record.message);
  if (record.status === "uploading" || (record.status === "processing" && !done)) return true;
  if (record.status === "completed" || done) return false;
  const data = record.task_data;
  if (data.colpaliStatus !== undefined && data.graphragStatus !== undefined) {
    return !(data.colpaliStatus === "completed" && data.graphragStatus === "completed");
  }
  return (data.colpaliProgress ?? 0) < 100 || (data.graphragProgress ?? 0) < 100;
}

/** The tile's caption: a context collection's name without "Document: ", else the file's base name. */
export function attachmentCaption(name: string | undefined, isVectorContext: boolean): string {
  const full = name ?? "";
  if (isVectorContext) return full.replace("Document: ", "");
  const base = full.slice(full.lastIndexOf("/") + 1);
  const dot = base.indexOf(".");
  const stem = dot === -1 ? base : base.slice(0, dot);
  return stem === "" ? full : stem;
}

/** A fresh client id for an attached document. */
export function newClientId(now = Date.now(), random = Math.random): string {
  return `upload-${now}-${Math.floor(random() * 1_000_000)}`;
}
