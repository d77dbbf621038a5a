// Follows the documents attached in the input through their processing on the box: a status per
// attachment address, and the temporary collections still being processed.

import { useCallback, useEffect, useRef, useState } from "react";
import type { AttachmentStatusRecord } from "@/core/realtime/attachment-status";
import { useDocumentAttachmentStatus } from "@/core/realtime/useDocumentAttachmentStatus";

export interface TrackedDocument {
  attachmentUrl: string;
  /** The document's temporary collection, once it has been made. */
  vectorId?: string;
  clientId: string;
}

export interface UrlStatus {
  status: string;
  message: string;
}

/** How long a completed document stays in the processing set. */
export const COMPLETED_LINGER_MS = 5000;

export interface AttachmentTracking {
  trackAttachment: (doc: TrackedDocument) => void;
  documentProcessingStatus: Record<string, UrlStatus>;
  processingVectorIds: string[];
  currentProcessingVectorId: string | undefined;
  removeAttachment: (url: string) => void;
  /** Marks an attachment's address with a status of the input's own (an indexing failure). */
  setUrlStatus: (url: string, status: UrlStatus) => void;
}

function owner(docs: readonly TrackedDocument[], key: string, record: AttachmentStatusRecord) {
  const data = record.task_data;
  const byClient = docs.find((d) => d.clientId === key || d.clientId === data.client_id || d.clientId === data.file_id);
  return byClient ?? docs.find((d) => data.vector_id !== undefined && d.vectorId === data.vector_id);
}

export function useAttachmentTracking(): AttachmentTracking {
  const store = useDocumentAttachmentStatus();
  const { attachmentStatuses, updateAttachmentStatus } = store;
  const [docs, setDocs] = useState<TrackedDocument[]>([]);
  const [processingVectorIds, setProcessing] = useState<string[]>([]);
  const [documentProcessingStatus, setUrlStatuses] = useState<Record<string, UrlStatus>>({});
  const applied = useRef<Record<string, string>>({});
  const timers = useRef(new Set<ReturnType<typeof setTimeout>>());

  const setUrlStatus = useCallback((url: string, status: UrlStatus) => {
    setUrlStatuses((current) => ({ ...current, [url]: status }));
  }, []);

  const trackAttachment = useCallback(
    (doc: TrackedDocument) => {
      setDocs((current) => [...current.filter((d) => d.clientId !== doc.clientId), doc]);
      const { vectorId } = doc;
      if (vectorId !== undefined)
        setProcessing((current) => (current.includes(vectorId) ? current : [...current, vectorId]));
      updateAttachmentStatus(doc.clientId, {
        status: "uploading",
        progress: 0,
        message: "Starting upload...",
        wsStatus: "uploading",
        task_data: {},
        timestamp: Date.now(),
      });
      setUrlStatus(doc.attachmentUrl, { status: "uploading", message: "Uploading to vector database..." });
    },
    [updateAttachmentStatus, setUrlStatus],
  );

  const removeAttachment = useCallback((url: string) => {
    setUrlStatuses((current) => {
      if (!(url in current)) return current;
      const next = { ...current };
      delete next[url];
      return next;
    });
    setDocs((current) => current.filter((d) => d.attachmentUrl !== url));
  }, []);

  useEffect(() => {
    for (const [key, record] of Object.entries(attachmentStatuses)) {
      if (applied.current[key] === record.status) continue;
      const doc = owner(docs, key, record);
      if (!doc) continue;
      applied.current[key] = record.status;
      const url = doc.attachmentUrl;
      switch (record.status) {
        case "uploading":
          setUrlStatus(url, { status: "uploading", message: record.message || "Uploading document..." });
          break;
        case "processing": {
          const m = record.message.toLowerCase();
          if (m.includes("graph") || m.includes("knowledge")) {
            setUrlStatus(url, { status: "graph_processing", message: record.message || "Building knowledge graph..." });
          } else {
            setUrlStatus(url, { status: "processing", message: record.message || "Analyzing document..." });
          }
          break;
        }
        case "completed": {
          setUrlStatus(url, { status: "completed", message: "Document ready" });
          const timer = setTimeout(() => {
            timers.current.delete(timer);
            setProcessing((current) => current.filter((v) => v !== doc.vectorId));
            setDocs((current) => current.filter((d) => d.clientId !== doc.clientId));
          }, COMPLETED_LINGER_MS);
          timers.current.add(timer);
          break;
        }
        case "error":
          setUrlStatus(url, { status: "error", message: record.message || "Processing failed" });
          setProcessing((current) => current.filter((v) => v !== doc.vectorId));
          break;
        default:
          break;
      }
    }
  }, [attachmentStatuses, docs, setUrlStatus]);

  useEffect(() => {
    const pending = timers.current;
    return () => {
      for (const timer of pending) clearTimeout(timer);
      pending.clear();
    };
  }, []);

  return {
    trackAttachment,
    documentProcessingStatus,
    processingVectorIds,
    currentProcessingVectorId: processingVectorIds[0],
    removeAttachment,
    setUrlStatus,
  };
}
