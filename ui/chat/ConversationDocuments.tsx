// The documents given to this conversation: one chip per temporary collection made for an attached
// document, each removable from the conversation (the collection stays on the box).

import { FileIcon, XIcon } from "lucide-react";
import { useVectorGetAllWithTemporary } from "@/core/api/procedures/vector";

export interface ConversationDocumentsProps {
  documentIds: readonly string[];
  onRemove: (id: string) => void;
}

export function ConversationDocuments({ documentIds, onRemove }: ConversationDocumentsProps) {
  const all = useVectorGetAllWithTemporary({ enabled: documentIds.length > 0 });
  const shown = (all.data ?? []).filter((c) => documentIds.includes(c.id));
  if (documentIds.length === 0 || shown.length === 0) return null;
  return (
    <div data-slot="conversation-documents" className="flex flex-col gap-1.5 text-sm">
      <div className="text-gray-600">📎 Documents available for this conversation:</div>
      <div className="flex flex-wrap gap-1.5">
        {shown.map((c) => (
          <div
            key={c.id}
            data-slot="conversation-document"
            className="group flex items-center gap-1 rounded-full border border-gray-200 bg-gray-50 px-2 py-0.5"
          >
            <FileIcon className="size-3.5 text-gray-500" />
            <span className="max-w-[150px] truncate">{(c.name ?? "").replace("Document: ", "")}</span>
            <button
              type="button"
              aria-label="Remove document from context"
              title="Remove document from context"
              onClick={() => onRemove(c.id)}
              className="invisible flex size-4 cursor-pointer items-center justify-center rounded-full text-gray-500 group-hover:visible hover:bg-gray-200 focus:visible"
            >
              <XIcon className="size-3" />
            </button>
          </div>
        ))}
      </div>
    </div>
  );
}
