// The files of the surrounding upload controller that are not (yet) on the box: those in transfer
// with the share of their bytes sent, those that failed with their reason, "Retry" and "Remove"
// (only "Remove" for a file too large for the box, which would fail again), and those a reload cut
// short, with "Choose again" to send them from a file picked anew.

import { useRef, useState } from "react";
import { AlertCircleIcon, FileIcon, Loader2Icon, RotateCcwIcon, UploadIcon, XIcon } from "lucide-react";
import { Button } from "@/components/button";
import { Progress } from "@/components/progress";
import type { UploadEntry } from "./upload-state";
import { useUploadTarget } from "./UploadPopover";
import { useUpload } from "./UploadProvider";

function shownName(entry: UploadEntry): string {
  return entry.webkitRelativePath || entry.name || "Unknown file";
}

function InTransfer({ entry }: { entry: UploadEntry }) {
  return (
    <li data-slot="upload-entry" data-status="uploading" className="flex items-center gap-3 py-2">
      <Loader2Icon className="size-4 shrink-0 animate-spin text-sky-600" aria-hidden />
      <div className="flex min-w-0 flex-1 flex-col gap-1">
        <span className="truncate text-sm text-gray-900">{shownName(entry)}</span>
        <Progress value={entry.uploadProgress} aria-label={`Upload of ${entry.name}`} className="h-1.5" />
      </div>
      <span className="w-24 shrink-0 text-right text-xs text-gray-500">{`Uploading • ${entry.uploadProgress}%`}</span>
    </li>
  );
}

function NotSent({ entry, collection }: { entry: UploadEntry; collection: string }) {
  const { retryUpload, chooseAgain, removeFromLocalStorage } = useUpload();
  const target = useUploadTarget(collection);
  const picker = useRef<HTMLInputElement>(null);
  const interrupted = entry.uploadStatus === "interrupted";
  // After a reload the bytes are gone: the user picks the file again. A file too large for the box
  // would be refused again, whichever way it is sent.
  const canRetry = !interrupted && entry.file !== undefined && !entry.tooLarge;
  const canChooseAgain = !canRetry && !entry.tooLarge;

  return (
    <li data-slot="upload-entry" data-status={interrupted ? "interrupted" : "failed"} className="flex gap-3 py-2">
      <AlertCircleIcon
        className={interrupted ? "size-4 shrink-0 text-amber-500" : "size-4 shrink-0 text-red-600"}
        aria-hidden
      />
      <div className="flex min-w-0 flex-1 flex-col">
        <span className="truncate text-sm text-gray-900">{shownName(entry)}</span>
        <span className="text-xs break-words text-gray-500">
          {interrupted ? "Interrupted" : "Failed"}
          {entry.error ? ` — ${entry.error}` : ""}
        </span>
      </div>
      <div className="flex shrink-0 items-start gap-1">
        {canRetry ? (
          <Button
            size="sm"
            variant="outline"
            disabled={!target}
            onClick={() => void retryUpload(entry.id, target ?? undefined)}
          >
            <RotateCcwIcon aria-hidden />
            Retry
          </Button>
        ) : canChooseAgain ? (
          <Button size="sm" variant="outline" disabled={!target} onClick={() => picker.current?.click()}>
            <UploadIcon aria-hidden />
            Choose again
          </Button>
        ) : null}
        <Button size="sm" variant="ghost" onClick={() => removeFromLocalStorage(entry.id)}>
          <XIcon aria-hidden />
          Remove
        </Button>
      </div>
      <input
        ref={picker}
        type="file"
        hidden
        aria-label={`Choose ${entry.name} again`}
        onChange={(event) => {
          const file = event.target.files?.[0];
          event.target.value = "";
          if (file && target) void chooseAgain(entry.id, file, target);
        }}
      />
    </li>
  );
}

/**
 * Transfers, failures and interrupted files of the surrounding controller; nothing when there are
 * none. With `withoutTransfers`, files in transfer are left to the screen, which shows them itself.
 */
export function UploadList({
  collection,
  withoutTransfers = false,
}: {
  collection: string;
  withoutTransfers?: boolean;
}) {
  const { uploadState } = useUpload();
  const [expanded, setExpanded] = useState(true);
  const { queuedFiles, failedFilesList, interruptedFiles } = uploadState;
  const currentlyUploading = withoutTransfers ? [] : uploadState.currentlyUploading;
  const problems = [...failedFilesList, ...interruptedFiles];
  if (currentlyUploading.length + queuedFiles.length + problems.length === 0) return null;

  return (
    <section
      data-slot="upload-list"
      aria-label="Uploads"
      className="rounded-xl border border-gray-200 bg-white px-4 py-2"
    >
      <header className="flex items-center gap-2 py-1">
        <FileIcon className="size-4 text-gray-500" aria-hidden />
        <h2 className="flex-1 text-sm font-medium text-gray-900">
          {uploadState.isUploading
            ? `${uploadState.uploadedFiles + uploadState.failedFiles} of ${uploadState.totalFiles} files done`
            : "Uploads"}
        </h2>
        <Button size="sm" variant="ghost" onClick={() => setExpanded((v) => !v)} aria-expanded={expanded}>
          {expanded ? "Hide" : "Show"}
        </Button>
      </header>
      {expanded && (
        <ul className="divide-y divide-gray-100">
          {currentlyUploading.map((entry) => (
            <InTransfer key={entry.id} entry={entry} />
          ))}
          {queuedFiles.map((entry) => (
            <li key={entry.id} data-slot="upload-entry" data-status="pending" className="flex items-center gap-3 py-2">
              <FileIcon className="size-4 shrink-0 text-gray-400" aria-hidden />
              <span className="flex-1 truncate text-sm text-gray-500">{shownName(entry)}</span>
              <span className="text-xs text-gray-400">Waiting</span>
            </li>
          ))}
          {problems.map((entry) => (
            <NotSent key={entry.id} entry={entry} collection={collection} />
          ))}
        </ul>
      )}
    </section>
  );
}
