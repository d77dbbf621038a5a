// One tile of the input's attachments strip: an image's thumbnail or a file's icon, the processing
// state as colour, spinner, progress bar and dot, the caption, and the remove and retry buttons.

import { AtSignIcon, FileIcon, FileTextIcon, Loader2Icon, RotateCcwIcon } from "lucide-react";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { cn } from "@/components/utils";
import { attachmentCaption, isCompletionWsStatus } from "./attachment-status";
import type { Attachment } from "./message";

export const VECTOR_CONTEXT_TYPE = "application/x-vector-context";

export interface PreviewAttachmentProps {
  attachment: Attachment;
  isUploading?: boolean;
  status?: string;
  message?: string;
  progress?: number;
  wsStatus?: string;
  onRemove?: () => void;
  onRetry?: () => void;
}

/** The status a tile shows, from what it is given. */
export function effectiveTileStatus(
  contentType: string | undefined,
  status: string | undefined,
  wsStatus: string | undefined,
  message: string | undefined,
): string | undefined {
  if (status === "completed" || isCompletionWsStatus(wsStatus, message)) return "completed";
  if (status === "error") return "error";
  const type = contentType ?? "";
  if (type === "" || type.startsWith("image") || type.includes("vector")) return status;
  return "processing";
}

export function isGraphPhase(effective: string | undefined, wsStatus: string | undefined, message: string | undefined) {
  if (effective !== "processing") return false;
  const m = (message ?? "").toLowerCase();
  return (
    Boolean(wsStatus?.startsWith("graphrag_")) ||
    ["graph", "knowledge", "entities", "relationships"].some((w) => m.includes(w))
  );
}

export type TileColour = "red" | "purple" | "green" | "blue" | "amber" | "grey";

export function tileColour(effective: string | undefined, isVectorContext: boolean, graph: boolean, queued: boolean) {
  if (queued) return "grey";
  if (effective === "error") return "red";
  if ((effective === "completed" && isVectorContext) || graph) return "purple";
  if (effective === "completed") return "green";
  if (effective === "processing") return "blue";
  if (effective === "uploading") return "amber";
  return "grey";
}

const FRAME: Record<TileColour, string> = {
  red: "border-red-400 bg-red-50",
  purple: "border-purple-400 bg-purple-50",
  green: "border-green-400 bg-green-50",
  blue: "border-blue-400 bg-blue-50",
  amber: "border-amber-400 bg-amber-50",
  grey: "border-gray-300 bg-gray-100",
};

function thumbnailSource(url: string, boxAddress: string): string | null {
  if (url.startsWith("http://") || url.startsWith("https://")) return url;
  if (url.startsWith("vector://")) return null;
  return boxAddress + url;
}

export function PreviewAttachment(props: PreviewAttachmentProps) {
  const { attachment, isUploading = false, status, message, progress = 0, wsStatus, onRemove, onRetry } = props;
  const { boxAddress } = useBoxAddress();
  const type = attachment.contentType ?? "";
  const isVector = type === VECTOR_CONTEXT_TYPE;
  const effective = isUploading ? "uploading" : effectiveTileStatus(type, status, wsStatus, message);
  const graph = isGraphPhase(effective, wsStatus, message);
  const colour = tileColour(effective, isVector, graph, isUploading && status === undefined);
  const busy = effective === "processing" || effective === "uploading";
  const pulse = busy || isUploading;
  const shownProgress = Math.max(0, Math.min(100, progress));

  let content;
  if (busy) {
    const spin = graph ? "text-purple-500" : effective === "uploading" ? "text-amber-500" : "text-blue-500";
    content = <Loader2Icon data-slot="tile-spinner" className={cn("size-5 animate-spin", spin)} />;
  } else if (type.startsWith("image")) {
    const src = thumbnailSource(attachment.url, boxAddress);
    content = src ? (
      <img src={src} alt={attachment.name ?? "An image attachment"} className="size-full rounded-md object-cover" />
    ) : null;
  } else if (type.includes("pdf")) {
    content = <FileTextIcon className="size-5 text-gray-600" />;
  } else if (isVector) {
    content = <AtSignIcon className="size-5 text-purple-600" />;
  } else {
    content = <FileIcon className="size-5 text-gray-600" />;
  }

  return (
    <div
      data-slot="preview-attachment"
      data-status={effective ?? "none"}
      data-colour={colour}
      data-name={attachment.name ?? ""}
      title={message}
      className="flex flex-col items-center gap-1"
    >
      <div
        className={cn(
          "relative flex size-16 items-center justify-center overflow-hidden rounded-lg border-2",
          FRAME[colour],
          pulse && "animate-pulse",
        )}
      >
        {content}
        {busy && shownProgress > 0 && (
          <div className="absolute inset-x-0 bottom-0 h-1 bg-gray-200">
            <div
              data-slot="tile-progress"
              data-progress={shownProgress}
              className={cn("h-full", graph ? "bg-purple-500" : "bg-blue-500")}
              style={{ width: `${shownProgress}%` }}
            />
          </div>
        )}
        {effective === "completed" && !isUploading && (
          <span data-slot="tile-dot" className="absolute top-1 left-1 size-2 rounded-full bg-green-500" />
        )}
        {effective === "error" && (
          <span data-slot="tile-dot" className="absolute top-1 left-1 size-2 rounded-full bg-red-500" />
        )}
        {onRemove && (
          <button
            type="button"
            aria-label={`Remove ${attachment.name ?? "attachment"}`}
            onClick={onRemove}
            className="absolute top-0.5 right-0.5 flex size-4 cursor-pointer items-center justify-center rounded-full bg-gray-800 text-[10px] leading-none text-white"
          >
            ×
          </button>
        )}
        {onRetry && effective === "error" && (
          <button
            type="button"
            aria-label={`Retry ${attachment.name ?? "attachment"}`}
            title="Retry"
            onClick={onRetry}
            className="absolute right-0.5 bottom-0.5 flex size-4 cursor-pointer items-center justify-center rounded-full bg-red-600 text-white"
          >
            <RotateCcwIcon className="size-2.5" />
          </button>
        )}
      </div>
      <div className="max-w-20 truncate text-xs text-gray-600">{attachmentCaption(attachment.name, isVector)}</div>
    </div>
  );
}
