// The rows of the collection page: one card per file or sub-folder, with its two phase badges and
// its progress strip. Only the cards in view are in the document, so a folder of ten thousand
// files scrolls like one of ten.
//
// Every card of a kind has the same height, set here rather than measured: measuring each card as
// it mounts forces a layout per card and a second pass over the positions of all the rows, which
// was most of the time a large folder took to show.

import { memo, useEffect, useRef, useState } from "react";
import { useVirtualizer } from "@tanstack/react-virtual";
import {
  BrainIcon,
  CheckIcon,
  ExternalLinkIcon,
  FileIcon,
  FileImageIcon,
  FileSpreadsheetIcon,
  FileTextIcon,
  FolderIcon,
  Loader2Icon,
  SearchIcon,
  XIcon,
} from "lucide-react";
import { Button } from "@/components/button";
import { Skeleton } from "@/components/skeleton";
import { cn } from "@/components/utils";
import {
  clampProgress,
  determineFileStatus,
  getFileType,
  graphBadge,
  liveStatusOf,
  searchBadge,
  showsStrip,
  stripText,
  type BadgeValue,
  type FileRow,
  type LiveLookup,
  type LiveStatus,
  type Phase,
} from "./derive";

/** A card's height: a sub-folder's, or a file's, whose last line holds the strip or the type. */
function rowHeight(row: FileRow): number {
  return row.isDir ? 64 : 96;
}
const ROW_GAP_PX = 8;

export function FileTypeIcon({ name, className }: { name: string; className?: string }) {
  const type = getFileType(name);
  const base = cn("size-8 shrink-0", className);
  if (type === "pdf") return <FileTextIcon data-type="pdf" className={cn(base, "text-red-500")} aria-hidden />;
  if (type === "doc" || type === "docx")
    return <FileTextIcon data-type={type} className={cn(base, "text-blue-500")} aria-hidden />;
  if (type === "xls" || type === "xlsx")
    return <FileSpreadsheetIcon data-type={type} className={cn(base, "text-green-600")} aria-hidden />;
  if (type === "ppt" || type === "pptx")
    return <FileIcon data-type={type} className={cn(base, "text-orange-500")} aria-hidden />;
  if (type === "jpg" || type === "jpeg" || type === "png")
    return <FileImageIcon data-type={type} className={cn(base, "text-purple-500")} aria-hidden />;
  return <FileIcon data-type="other" className={cn(base, "text-gray-400")} aria-hidden />;
}

const BADGE_TONES = {
  search: { on: "bg-blue-50 text-blue-700 border-blue-200", icon: SearchIcon, label: "Search indexing" },
  graph: { on: "bg-purple-50 text-purple-700 border-purple-200", icon: BrainIcon, label: "Knowledge graph" },
} as const;

export function StatusBadge({ kind, value }: { kind: keyof typeof BADGE_TONES; value: BadgeValue }) {
  const tone = BADGE_TONES[kind];
  const Icon = tone.icon;
  const failed = value === "failed";
  const idle = value === "none" || value === "";
  return (
    <span
      data-slot="status-badge"
      data-kind={kind}
      data-value={value}
      title={`${tone.label}: ${value}`}
      className={cn(
        "inline-flex items-center gap-1 rounded-full border px-1.5 py-0.5 text-xs",
        idle ? "border-gray-200 bg-gray-50 text-gray-400" : failed ? "border-red-200 bg-red-50 text-red-600" : tone.on,
      )}
    >
      <Icon className="size-3.5" aria-hidden />
      {value === "completed" && <CheckIcon className="size-3.5" aria-label="completed" />}
      {(value === "pending" || value === "in_progress") && (
        <Loader2Icon className="size-3.5 animate-spin" aria-label={value} />
      )}
      {failed && <XIcon className="size-3.5" aria-label="failed" />}
    </span>
  );
}

const PHASE_FILL: Record<Phase | "none", string> = {
  upload: "bg-sky-500",
  colpali: "bg-blue-600",
  graphrag: "bg-purple-600",
  none: "bg-gray-400",
};

export function ProgressBar({ progress, phase, text }: { progress: number; phase: Phase | null; text: string }) {
  const value = clampProgress(progress);
  return (
    <div data-slot="progress-strip" data-phase={phase ?? "none"} className="flex flex-col gap-1">
      <div
        role="progressbar"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={value}
        aria-label={text}
        className="h-1.5 w-full overflow-hidden rounded-full bg-gray-100"
      >
        <div className={cn("h-full transition-[width]", PHASE_FILL[phase ?? "none"])} style={{ width: `${value}%` }} />
      </div>
      <span data-slot="strip-text" title={text} className="truncate text-xs text-gray-600">
        {text}
      </span>
    </div>
  );
}

const FRAME: Record<string, string> = {
  uploading: "border-blue-200 bg-blue-50/40",
  processing: "border-indigo-200 bg-indigo-50/40",
  graphrag: "border-purple-200 bg-purple-50/40",
  queued: "border-gray-200 bg-gray-50",
  failed: "border-red-200 bg-red-50/40",
  completed: "border-gray-200 bg-white",
};

export interface ItemCardProps {
  row: FileRow;
  live: LiveStatus | undefined;
  boxAddress: string | null;
  onOpenFolder: (path: string) => void;
  /** Opens the file at this `absolutePath` of the box. */
  onOpenFile: (absolutePath: string) => void;
}

function sizeText(row: FileRow): string {
  return row.isDir ? `n.${row.fileCount} files` : `${row.sizeMB.toFixed(2)} MB`;
}

export const ItemCard = memo(function ItemCard({ row, live, boxAddress, onOpenFolder, onOpenFile }: ItemCardProps) {
  const overall = determineFileStatus(row, live);
  const strip = showsStrip(row, live);
  const inTransfer = row.isFromUploadState && row.uploadStatus !== "completed";
  const done = row.status === "completed" || live?.wsStatus === "colpali_completed";
  const tint = overall.activePhase === "graphrag" ? "graphrag" : overall.overallStatus;
  const canOpen = !row.isDir && row.absolutePath !== "" && !row.isFromUploadState && !!boxAddress;
  const folderLink = row.isDir && !row.isFromUploadState;
  const slot = inTransfer ? "upload-entry" : row.isFromUploadState ? "file-row" : "listing-entry";

  return (
    <article
      data-slot={slot}
      data-status={inTransfer ? "uploading" : overall.overallStatus}
      data-row-status={row.status}
      data-phase={overall.activePhase ?? "none"}
      aria-label={row.name || "Processing file..."}
      className={cn(
        "flex flex-col justify-center gap-2 overflow-hidden rounded-xl border px-4 py-3",
        FRAME[tint],
        inTransfer && "opacity-70",
      )}
      style={{ height: rowHeight(row) }}
    >
      <div className="flex items-center gap-3">
        {row.isDir ? (
          <FolderIcon className="size-8 shrink-0 text-amber-500" aria-hidden />
        ) : (
          <FileTypeIcon name={row.name} />
        )}
        <div className="flex min-w-0 flex-1 flex-col">
          {folderLink ? (
            <button
              type="button"
              className="truncate text-left text-sm font-medium text-gray-900 hover:underline"
              onClick={() => onOpenFolder(row.absolutePath)}
            >
              {row.name || "Processing file..."}
            </button>
          ) : (
            <span className="truncate text-sm font-medium text-gray-900">{row.name || "Processing file..."}</span>
          )}
          <span className="text-xs text-gray-500">{sizeText(row)}</span>
        </div>
        {!row.isDir && (
          <>
            <div className="flex shrink-0 items-center gap-1">
              <StatusBadge kind="search" value={searchBadge(row)} />
              <StatusBadge kind="graph" value={graphBadge(row)} />
            </div>
            <Button size="sm" variant="ghost" disabled={!canOpen} onClick={() => onOpenFile(row.absolutePath)}>
              <ExternalLinkIcon aria-hidden />
              Open file
            </Button>
          </>
        )}
      </div>
      {strip ? (
        <ProgressBar progress={overall.progress} phase={overall.activePhase} text={stripText(overall, live)} />
      ) : (
        !row.isDir &&
        done && (
          <span className="text-xs font-medium tracking-wide text-gray-500">{getFileType(row.name).toUpperCase()}</span>
        )
      )}
    </article>
  );
});

export interface VectorFileListProps {
  rows: FileRow[];
  lookup: LiveLookup;
  boxAddress: string | null;
  onOpenFolder: (path: string) => void;
  onOpenFile: (absolutePath: string) => void;
}

/** Cards drawn beyond the view on either side, ready for scrolling. */
const OVERSCAN = 6;

/** The cards of `rows`, drawn only while in view. */
export function VectorFileList({ rows, lookup, boxAddress, onOpenFolder, onOpenFile }: VectorFileListProps) {
  const scroller = useRef<HTMLDivElement>(null);
  // The first picture of a list draws only the cards in view; those beyond it follow a frame later.
  const [overscan, setOverscan] = useState(0);
  const listed = rows.length > 0;
  useEffect(() => {
    if (!listed || overscan === OVERSCAN) return;
    const frame = requestAnimationFrame(() => setOverscan(OVERSCAN));
    return () => cancelAnimationFrame(frame);
  }, [listed, overscan]);
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => rowHeight(rows[index]!),
    getItemKey: (index) => rows[index]!.id,
    // The first render already draws the cards of a window-high list; the real size follows.
    initialRect: { width: 0, height: window.innerHeight },
    overscan,
    gap: ROW_GAP_PX,
  });

  return (
    <div
      ref={scroller}
      data-slot="vector-file-list"
      aria-label="Files"
      role="list"
      className="min-h-0 flex-1 overflow-y-auto px-6 pb-4"
    >
      <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => {
          const row = rows[item.index]!;
          return (
            <div
              key={item.key}
              role="listitem"
              data-index={item.index}
              className="absolute inset-x-0 top-0"
              style={{ height: item.size, transform: `translateY(${item.start}px)` }}
            >
              <ItemCard
                row={row}
                live={liveStatusOf(row, lookup)}
                boxAddress={boxAddress}
                onOpenFolder={onOpenFolder}
                onOpenFile={onOpenFile}
              />
            </div>
          );
        })}
      </div>
    </div>
  );
}

/** Four placeholder cards while a folder loads. */
export function VectorFileListPlaceholder() {
  return (
    <div data-slot="vector-file-list-loading" className="flex flex-col gap-2 px-6">
      {Array.from({ length: 4 }, (_, i) => (
        <Skeleton key={i} className="h-[88px] w-full rounded-xl" />
      ))}
    </div>
  );
}
