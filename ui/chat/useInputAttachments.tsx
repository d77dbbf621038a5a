// The chat input's attachments: the pickers, drag and drop and paste, the uploads, each document's
// temporary collection and its processing, the tiles and the documents strip, and the list kept per
// chat in local storage so that it survives leaving the chat and a reload.

import { useCallback, useMemo, useRef, useState, useSyncExternalStore, type ChangeEvent, type ReactNode } from "react";
import { useDropzone } from "react-dropzone";
import { vectorApi, useVectorAdd } from "@/core/api/procedures/vector";
import { useCallUtils } from "@/core/api/utils";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { useDeepLink } from "@/core/session/DeepLinkProvider";
import { useDocumentAttachmentStatus } from "@/core/realtime/useDocumentAttachmentStatus";
import { toast } from "@/core/shell/toast";
import { newClientId, recordHoldsSending, tileStatus } from "./attachment-status";
import { ConversationDocuments } from "./ConversationDocuments";
import { answerLost, fetchAttachment, sendToCollection, uploadFile } from "./file-upload";
import type { Attachment } from "./message";
import type { InputAttachments } from "./MultimodalInput";
import { PreviewAttachment } from "./PreviewAttachment";
import { useAttachmentTracking } from "./useAttachmentTracking";

export const IMAGE_ACCEPT = "image/jpeg,image/jpg,image/png,image/gif,image/webp,image/svg+xml";
export const DOCUMENT_ACCEPT = ".pdf,.doc,.docx,.txt";

/** An attachment of the input: documents also carry their client id and temporary collection. */
export interface InputAttachment extends Attachment {
  clientId?: string;
  vectorId?: string;
}

export const attachmentsKey = (chatId: string) => `chat-attachments-${chatId}`;
export const documentsKey = (chatId: string) => `chat-documents-${chatId}`;

function readList<T>(key: string, valid: (item: unknown) => item is T): T[] {
  try {
    const raw = localStorage.getItem(key);
    if (raw === null) return [];
    const value: unknown = JSON.parse(raw);
    return Array.isArray(value) ? value.filter(valid) : [];
  } catch {
    return [];
  }
}

function writeList(key: string, list: readonly unknown[]): void {
  try {
    localStorage.setItem(key, JSON.stringify(list));
  } catch {
    // Storage full or unavailable: the list stays in memory.
  }
}

function isAttachment(item: unknown): item is InputAttachment {
  return typeof item === "object" && item !== null && typeof (item as Attachment).url === "string";
}

const isText = (item: unknown): item is string => typeof item === "string";

interface ChatLists {
  attachments: InputAttachment[];
  documents: string[];
}

type Update<T> = T | ((current: T) => T);
const apply = <T,>(update: Update<T>, current: T): T =>
  typeof update === "function" ? (update as (c: T) => T)(current) : update;

// Each chat's lists live outside the component, so that an upload finishing after the input was
// mounted again (the chat's page re-rendered, the user left and came back) still lands in the list
// the user sees and in local storage.
const chatLists = new Map<string, { value: ChatLists; listeners: Set<() => void> }>();

function chatEntry(chatId: string) {
  let entry = chatLists.get(chatId);
  if (!entry) {
    entry = {
      value: {
        attachments: readList(attachmentsKey(chatId), isAttachment),
        documents: readList(documentsKey(chatId), isText),
      },
      listeners: new Set(),
    };
    chatLists.set(chatId, entry);
  }
  return entry;
}

function updateChatLists(chatId: string, change: (current: ChatLists) => ChatLists): void {
  const entry = chatEntry(chatId);
  const next = change(entry.value);
  if (next === entry.value) return;
  if (next.attachments !== entry.value.attachments) writeList(attachmentsKey(chatId), next.attachments);
  if (next.documents !== entry.value.documents) writeList(documentsKey(chatId), next.documents);
  entry.value = next;
  for (const listener of [...entry.listeners]) listener();
}

function useChatLists(chatId: string) {
  const subscribe = useCallback(
    (listener: () => void) => {
      const { listeners } = chatEntry(chatId);
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
        // Read again from storage the next time, once nothing shows this chat.
        if (listeners.size === 0) chatLists.delete(chatId);
      };
    },
    [chatId],
  );
  const lists = useSyncExternalStore(subscribe, () => chatEntry(chatId).value);
  const setList = useCallback(
    (update: Update<InputAttachment[]>) =>
      updateChatLists(chatId, (c) => ({ ...c, attachments: apply(update, c.attachments) })),
    [chatId],
  );
  const setDocuments = useCallback(
    (update: Update<string[]>) => updateChatLists(chatId, (c) => ({ ...c, documents: apply(update, c.documents) })),
    [chatId],
  );
  return { list: lists.attachments, documentCollections: lists.documents, setList, setDocuments };
}

/** Whether a file is a document the picker would offer. */
export function isDocumentFile(name: string): boolean {
  const dot = name.lastIndexOf(".");
  return dot !== -1 && DOCUMENT_ACCEPT.split(",").includes(name.slice(dot).toLowerCase());
}

export interface InputAttachmentsState extends InputAttachments {
  /** Files dropped or pasted onto the input. */
  addFiles: (files: readonly File[]) => void;
}

export function useInputAttachments(chatId: string): InputAttachmentsState {
  const { boxAddress } = useBoxAddress();
  const { token } = useDeepLink();
  const utils = useCallUtils();
  const addCollection = useVectorAdd().mutateAsync;
  const store = useDocumentAttachmentStatus();
  const tracker = useAttachmentTracking();
  const { trackAttachment, setUrlStatus, removeAttachment } = tracker;

  const { list, documentCollections, setList, setDocuments } = useChatLists(chatId);
  const [queue, setQueue] = useState<string[]>([]);
  // Documents whose collection is being made or whose file is being sent into it.
  const [indexing, setIndexing] = useState<ReadonlySet<string>>(() => new Set());
  const files = useRef(new Map<string, File>());

  const enqueue = (name: string) => setQueue((q) => [...q, name]);
  const dequeue = (name: string) =>
    setQueue((q) => {
      const at = q.indexOf(name);
      return at === -1 ? q : [...q.slice(0, at), ...q.slice(at + 1)];
    });

  /** Makes the document's temporary collection and sends the file into it; never throws. */
  const indexDocument = useCallback(
    async (blob: Blob, name: string, url: string, clientId: string) => {
      // Followed from the start: until the box reports on it, the tile shows the upload and
      // sending waits, rather than the tile reading ready before anything was sent.
      trackAttachment({ attachmentUrl: url, clientId });
      setIndexing((current) => new Set(current).add(clientId));
      let collectionId: string | undefined;
      try {
        const collection = await addCollection({
          name: `Document: ${name}`,
          desc: "Uploaded document from chat",
          strategy: "CHUNK",
          embedding: "V3S",
          resume: "MEDIUM",
          sst: false,
          intent: false,
          isTemporary: true,
        });
        collectionId = collection.id;
        // Recorded before the file is sent: the box may report the document processed before
        // the upload's answer arrives, and the user may send or reload as soon as it shows ready.
        setList((current) => current.map((a) => (a.clientId === clientId ? { ...a, vectorId: collection.id } : a)));
        setDocuments((current) => (current.includes(collection.id) ? current : [...current, collection.id]));
        trackAttachment({ attachmentUrl: url, vectorId: collection.id, clientId });
        await sendToCollection(blob, name, collection.id, clientId, boxAddress, token);
        void utils.invalidate(vectorApi.getAllWithTemporary);
      } catch (error) {
        console.error("RAG processing failed:", error);
        toast.error("Failed to process document");
        setUrlStatus(url, { status: "error", message: "Failed to process document" });
        // A request cut off without an answer may have reached the box, which then processes the
        // file: the document stays in the conversation, and a retry replaces it.
        if (collectionId !== undefined && !answerLost(error)) {
          const failed = collectionId;
          setDocuments((current) => current.filter((v) => v !== failed));
        }
      } finally {
        setIndexing((current) => {
          const next = new Set(current);
          next.delete(clientId);
          return next;
        });
      }
    },
    [addCollection, boxAddress, token, trackAttachment, setUrlStatus, utils, setList, setDocuments],
  );

  const attachImages = useCallback(
    async (picked: readonly File[]) => {
      for (const file of picked) {
        if (!file.type.startsWith("image/")) continue;
        enqueue(file.name);
        try {
          const uploaded = await uploadFile(file, boxAddress, token);
          if (uploaded) setList((current) => [...current, uploaded]);
        } finally {
          dequeue(file.name);
        }
      }
    },
    [boxAddress, token, setList],
  );

  const attachDocuments = useCallback(
    async (picked: readonly File[]) => {
      for (const file of picked) {
        enqueue(file.name);
        try {
          const uploaded = await uploadFile(file, boxAddress, token);
          dequeue(file.name);
          if (!uploaded) continue;
          const clientId = newClientId();
          files.current.set(clientId, file);
          setList((current) => [...current, { ...uploaded, clientId }]);
          void indexDocument(file, uploaded.name, uploaded.url, clientId);
        } catch (error) {
          console.error("Failed to upload document:", error);
          dequeue(file.name);
          toast.error(`Failed to upload ${file.name}`);
        }
      }
    },
    [boxAddress, token, indexDocument, setList],
  );

  const addFiles = useCallback(
    (dropped: readonly File[]) => {
      const images = dropped.filter((f) => f.type.startsWith("image/"));
      const documents = dropped.filter((f) => !f.type.startsWith("image/") && isDocumentFile(f.name));
      for (const f of dropped) {
        if (!images.includes(f) && !documents.includes(f)) toast.error(`Unsupported file type: ${f.name}`);
      }
      void (async () => {
        await attachImages(images);
        await attachDocuments(documents);
      })();
    },
    [attachImages, attachDocuments],
  );

  // ---- pickers ----
  const imageInput = useRef<HTMLInputElement | null>(null);
  const documentInput = useRef<HTMLInputElement | null>(null);
  const onPicked = (kind: "image" | "document") => (event: ChangeEvent<HTMLInputElement>) => {
    const picked = Array.from(event.target.files ?? []);
    // Reset so that the same file can be picked again.
    event.target.value = "";
    void (kind === "image" ? attachImages(picked) : attachDocuments(picked));
  };
  const pickImages = useCallback(() => imageInput.current?.click(), []);
  const pickDocuments = useCallback(() => documentInput.current?.click(), []);

  // ---- removing and retrying ----
  const remove = useCallback(
    (attachment: InputAttachment) => {
      setList((current) => current.filter((a) => a !== attachment && a.url !== attachment.url));
      removeAttachment(attachment.url);
      if (attachment.clientId) files.current.delete(attachment.clientId);
    },
    [removeAttachment, setList],
  );

  const retry = useCallback(
    async (attachment: InputAttachment) => {
      const oldClientId = attachment.clientId;
      const name = attachment.name ?? "document";
      const clientId = newClientId();
      let blob: Blob | undefined = oldClientId ? files.current.get(oldClientId) : undefined;
      removeAttachment(attachment.url);
      if (oldClientId) store.removeAttachmentStatus(oldClientId);
      setList((current) =>
        current.map((a) => (a.url === attachment.url ? { ...a, clientId, vectorId: undefined } : a)),
      );
      if (attachment.vectorId) setDocuments((current) => current.filter((v) => v !== attachment.vectorId));
      setUrlStatus(attachment.url, { status: "uploading", message: "Uploading to vector database..." });
      try {
        blob ??= await fetchAttachment(attachment.url, boxAddress, token);
      } catch (error) {
        console.error("RAG processing failed:", error);
        toast.error("Failed to process document");
        setUrlStatus(attachment.url, { status: "error", message: "Failed to process document" });
        return;
      }
      if (oldClientId) files.current.delete(oldClientId);
      if (blob instanceof File) files.current.set(clientId, blob);
      await indexDocument(blob, name, attachment.url, clientId);
    },
    [boxAddress, token, indexDocument, removeAttachment, setUrlStatus, store, setList, setDocuments],
  );

  const clear = useCallback(() => {
    setList([]);
    files.current.clear();
  }, [setList]);

  // ---- derived ----
  const records = store.attachmentStatuses;
  // Before the box's first report on a document, its upload in progress holds sending.
  const processing = list.some((a) => {
    if (a.clientId === undefined) return false;
    const record = records[a.clientId];
    return record ? recordHoldsSending(record) : indexing.has(a.clientId);
  });
  const sent = useMemo(() => list.map(({ url, name, contentType }) => ({ url, name, contentType })), [list]);

  const attachmentsStrip: ReactNode =
    list.length > 0 || queue.length > 0 ? (
      <div data-slot="attachments-strip" className="flex flex-row flex-wrap items-end gap-2">
        {list.map((attachment) => {
          const record = attachment.clientId ? records[attachment.clientId] : undefined;
          const tracked = tracker.documentProcessingStatus[attachment.url];
          const status = tileStatus(Boolean(attachment.clientId), record, tracked?.status);
          const message =
            record?.message ?? tracked?.message ?? (attachment.clientId ? "Starting processing..." : undefined);
          return (
            <PreviewAttachment
              key={attachment.url}
              attachment={attachment}
              status={status}
              message={message}
              progress={record?.progress ?? 0}
              wsStatus={record?.wsStatus}
              onRemove={() => remove(attachment)}
              onRetry={attachment.clientId ? () => void retry(attachment) : undefined}
            />
          );
        })}
        {queue.map((name, i) => (
          <PreviewAttachment key={`queued-${i}-${name}`} attachment={{ url: "", name, contentType: "" }} isUploading />
        ))}
      </div>
    ) : null;

  const pickers = (
    <>
      <input
        ref={imageInput}
        type="file"
        accept={IMAGE_ACCEPT}
        multiple
        hidden
        data-slot="image-picker"
        onChange={onPicked("image")}
      />
      <input
        ref={documentInput}
        type="file"
        accept={DOCUMENT_ACCEPT}
        multiple
        hidden
        data-slot="document-picker"
        onChange={onPicked("document")}
      />
    </>
  );

  const documentsStrip: ReactNode = (
    <>
      {pickers}
      <ConversationDocuments
        documentIds={documentCollections}
        onRemove={(id) => setDocuments((current) => current.filter((v) => v !== id))}
      />
    </>
  );

  return {
    list: sent,
    uploading: queue.length > 0,
    processing,
    documentCollections,
    clear,
    documentsStrip,
    attachmentsStrip,
    pickDocuments,
    pickImages,
    addFiles,
  };
}

/** Drag and drop and paste of files onto the input. */
export function AttachmentDropZone({
  onFiles,
  disabled,
  children,
}: {
  onFiles: (files: readonly File[]) => void;
  disabled?: boolean;
  children: ReactNode;
}) {
  // The zone itself is never disabled: a disabled zone marks everything inside it aria-disabled,
  // the stop button of a running reply included. Drops are ignored instead while it may not take them.
  const { getRootProps, isDragActive } = useDropzone({
    onDrop: (accepted) => {
      if (!disabled && accepted.length > 0) onFiles(accepted);
    },
    noClick: true,
    noKeyboard: true,
  });
  return (
    <div
      {...getRootProps({
        onPaste: (event) => {
          const pasted = Array.from(event.clipboardData?.files ?? []);
          if (disabled || pasted.length === 0) return;
          event.preventDefault();
          onFiles(pasted);
        },
      })}
      data-slot="attachment-drop-zone"
      data-drag-active={isDragActive}
      className={isDragActive ? "rounded-2xl ring-2 ring-blue-400" : undefined}
    >
      {children}
    </div>
  );
}
