// Task updates of the shared channel, handled a frame at a time: a burst of events becomes one
// state change per frame instead of one render per event.

import { useCallback, useEffect, useMemo, useState } from "react";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import {
  applyTaskUpdates,
  emptyStatusStore,
  type AttachmentStatusRecord,
  type StatusStoreState,
} from "./attachment-status";
import { SocketEvents } from "./events";
import { getSocket, getSocketUrl } from "./socket";

/** Longest wait for a batch when no frame comes (a hidden page draws none). */
export const BATCH_FALLBACK_MS = 100;

interface EventSource {
  on(event: string, handler: (payload: unknown) => void): unknown;
  off(event: string, handler: (payload: unknown) => void): unknown;
}

/**
 * Calls `onBatch` with the events of `event` gathered since the last call, at the next animation
 * frame (or after `BATCH_FALLBACK_MS` when no frame comes). Returns the unsubscription.
 */
export function subscribeBatched(
  source: EventSource,
  event: string,
  onBatch: (payloads: unknown[]) => void,
): () => void {
  let pending: unknown[] = [];
  let frame: number | null = null;
  let timer: ReturnType<typeof setTimeout> | null = null;
  const hasFrames = typeof requestAnimationFrame === "function";

  const flush = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    frame = null;
    timer = null;
    const batch = pending;
    pending = [];
    if (batch.length > 0) onBatch(batch);
  };
  const handler = (payload: unknown) => {
    pending.push(payload);
    if (timer !== null) return;
    if (hasFrames) frame = requestAnimationFrame(flush);
    timer = setTimeout(flush, BATCH_FALLBACK_MS);
  };
  source.on(event, handler);
  return () => {
    source.off(event, handler);
    if (frame !== null) cancelAnimationFrame(frame);
    if (timer !== null) clearTimeout(timer);
    pending = [];
  };
}

export interface DocumentAttachmentStatusApi {
  attachmentStatuses: Readonly<Record<string, AttachmentStatusRecord>>;
  getAttachmentStatus: (key: string) => AttachmentStatusRecord | undefined;
  updateAttachmentStatus: (key: string, record: AttachmentStatusRecord) => void;
  removeAttachmentStatus: (key: string) => void;
  clearAllStatuses: () => void;
}

/** This user's own copy of the attachment status store, fed by "task_update" while a box address is known. */
export function useDocumentAttachmentStatus(): DocumentAttachmentStatusApi {
  const { boxAddress } = useBoxAddress();
  const [store, setStore] = useState<StatusStoreState>(emptyStatusStore);

  useEffect(() => {
    if (!boxAddress) return;
    const socket = getSocket(getSocketUrl(boxAddress));
    return subscribeBatched(socket, SocketEvents.taskUpdate, (batch) => {
      const now = Date.now();
      setStore((current) => applyTaskUpdates(current, batch, now));
    });
  }, [boxAddress]);

  const statuses = store.records;
  const getAttachmentStatus = useCallback((key: string) => statuses[key], [statuses]);
  const updateAttachmentStatus = useCallback((key: string, record: AttachmentStatusRecord) => {
    setStore((s) => ({
      ...s,
      records: { ...s.records, [key]: record },
      lastSeen: { ...s.lastSeen, [key]: record.timestamp },
    }));
  }, []);
  const removeAttachmentStatus = useCallback((key: string) => {
    setStore((s) => {
      if (!(key in s.records)) return s;
      const { [key]: _gone, ...rest } = s.records;
      return { ...s, records: rest };
    });
  }, []);
  const clearAllStatuses = useCallback(() => setStore(emptyStatusStore), []);

  return useMemo(
    () => ({
      attachmentStatuses: statuses,
      getAttachmentStatus,
      updateAttachmentStatus,
      removeAttachmentStatus,
      clearAllStatuses,
    }),
    [statuses, getAttachmentStatus, updateAttachmentStatus, removeAttachmentStatus, clearAllStatuses],
  );
}
