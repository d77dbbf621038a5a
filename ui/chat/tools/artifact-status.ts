// Progress of the documents the assistant writes, as the box reports it in "task_update" events.
// Each view keeps its own copy of the records, keyed by the client id (else the task's known client
// id, the file id, the task id) and also by the invocation id; views read it when they poll.

import { useEffect, useRef } from "react";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { readTaskUpdate, taskClientId } from "@/core/realtime/attachment-status";
import { getSocket, getSocketUrl } from "@/core/realtime/socket";
import { SocketEvents } from "@/core/realtime/events";
import { isRecord, str } from "./tool-rules";

export interface TaskStatusRecord {
  status: "pending" | "processing" | "completed" | "error";
  /** The status as the box sent it ("graphrag_completed" kept as "completed"). */
  wsStatus: string;
  message: string;
  error?: string;
  task_data: Record<string, unknown>;
  timestamp: number;
}

function uiStatus(status: string): TaskStatusRecord["status"] {
  if (status === "completed" || status === "DONE" || status.endsWith("_completed")) return "completed";
  if (status === "failed" || status === "error" || status.endsWith("_error")) return "error";
  if (status === "pending" || status === "graphrag_queued") return "pending";
  return "processing";
}

export class TaskStatusStore {
  private records = new Map<string, TaskStatusRecord>();
  private taskClients = new Map<string, string>();

  /** Takes one "task_update" payload (an object or JSON text); anything unreadable is ignored. */
  apply(payload: unknown, now = Date.now()): void {
    const update = readTaskUpdate(payload);
    if (!update || !isRecord(update.task_data)) return;
    const data = update.task_data;
    const taskId = str(update.task_id);
    const clientId = taskClientId(update);
    const fileId = str(data.file_id);
    const invocationId = str(data.invocation_id);
    if (!taskId && !clientId && !fileId && !invocationId) return;
    if (taskId && clientId) this.taskClients.set(taskId, clientId);
    const key = clientId ?? (taskId ? this.taskClients.get(taskId) : undefined) ?? fileId ?? taskId ?? invocationId!;
    const raw = str(update.status) ?? "processing";
    const record: TaskStatusRecord = {
      status: uiStatus(raw),
      wsStatus: raw === "graphrag_completed" ? "completed" : raw,
      message: str(data.message) ?? str(update.message) ?? "",
      error: str(data.error),
      task_data: data,
      timestamp: now,
    };
    for (const k of new Set([key, invocationId, taskId])) if (k) this.records.set(k, record);
  }

  get(key: string): TaskStatusRecord | undefined {
    return this.records.get(key);
  }
}

/** A store of this view's own, fed by the box's channel while a box address is known. */
export function useTaskStatusStore(): TaskStatusStore {
  const store = useRef<TaskStatusStore | null>(null);
  store.current ??= new TaskStatusStore();
  const { boxAddress } = useBoxAddress();
  useEffect(() => {
    if (!boxAddress) return;
    const socket = getSocket(getSocketUrl(boxAddress));
    const own = store.current!;
    const onUpdate = (payload: unknown) => own.apply(payload);
    socket.on(SocketEvents.taskUpdate, onUpdate);
    return () => {
      socket.off(SocketEvents.taskUpdate, onUpdate);
    };
  }, [boxAddress]);
  return store.current;
}
