// The attachment status store: every user keeps its own copy, fed by the box's "task_update" events
// while a box address is known. Local writes change only this copy.

import { useCallback, useEffect, useState } from "react";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { SocketEvents } from "@/core/realtime/events";
import { getSocket, getSocketUrl } from "@/core/realtime/socket";
import {
  applyTaskUpdate,
  emptyStatusStore,
  type AttachmentStatusRecord,
  type StatusStoreState,
} from "./attachment-status";

export interface DocumentAttachmentStatus {
  attachmentStatuses: Record<string, AttachmentStatusRecord>;
  updateAttachmentStatus: (key: string, record: AttachmentStatusRecord) => void;
  removeAttachmentStatus: (key: string) => void;
  getAttachmentStatus: (key: string) => AttachmentStatusRecord | undefined;
  clearAllStatuses: () => void;
}

export function useDocumentAttachmentStatus(): DocumentAttachmentStatus {
  const { boxAddress } = useBoxAddress();
  const [store, setStore] = useState<StatusStoreState>(emptyStatusStore);

  useEffect(() => {
    if (!boxAddress) return;
    const socket = getSocket(getSocketUrl(boxAddress));
    const onTaskUpdate = (payload: unknown) => {
      const now = Date.now();
      setStore((current) => applyTaskUpdate(current, payload, now));
    };
    socket.on(SocketEvents.taskUpdate, onTaskUpdate);
    return () => {
      socket.off(SocketEvents.taskUpdate, onTaskUpdate);
    };
  }, [boxAddress]);

  const updateAttachmentStatus = useCallback((key: string, record: AttachmentStatusRecord) => {
    setStore((current) => ({
      ...current,
      records: { ...current.records, [key]: record },
      lastSeen: { ...current.lastSeen, [key]: record.timestamp },
    }));
  }, []);
  const removeAttachmentStatus = useCallback((key: string) => {
    setStore((current) => {
      if (!(key in current.records)) return current;
      const records = { ...current.records };
      delete records[key];
      return { ...current, records };
    });
  }, []);
  const clearAllStatuses = useCallback(() => setStore(emptyStatusStore), []);
  const getAttachmentStatus = useCallback((key: string) => store.records[key], [store.records]);

  return {
    attachmentStatuses: store.records,
    updateAttachmentStatus,
    removeAttachmentStatus,
    getAttachmentStatus,
    clearAllStatuses,
  };
}
