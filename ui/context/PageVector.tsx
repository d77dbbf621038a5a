// The collection page ("/dc/vector/:vectorId") in its first, plain form: the collection's name,
// the upload menu with the files in transfer or not sent, and the box's listing of the collection's
// top folder with each entry's state. The full page (sub-folders, live status, statistics) grows here.

import { useEffect } from "react";
import { useParams } from "react-router";
import { FileIcon, FolderIcon } from "lucide-react";
import { SidebarTrigger } from "@/components/sidebar";
import { NoneFallback } from "@/components/NoneFallback";
import { WrapperContent } from "@/components/WrapperContent";
import type { Collection } from "@/core/api/procedures/records";
import { useVectorGet, useVectorGetFolderAndFile, type FolderListingEntry } from "@/core/api/procedures/vector";
import { VectorPageSkeleton } from "@/core/shell/skeletons";
import { UploadList } from "./upload/UploadList";
import { UploadPopover } from "./upload/UploadPopover";
import { UploadProvider, useUpload } from "./upload/UploadProvider";

const SETTLED = new Set(["completed", "complete", "done", "failed", "error"]);

function Listing({ collectionId }: { collectionId: string }) {
  const { uploadState, removeFromLocalStorage } = useUpload();
  const listing = useVectorGetFolderAndFile(
    { collection: collectionId, folder: [`/dataai/${collectionId}`] },
    {
      // Followed while the box is still at work on something.
      refetchInterval: (query) => {
        const entries = query.state.data ?? [];
        const busy = entries.some((e) => !SETTLED.has(String(e.status ?? "").toLowerCase()));
        return busy || uploadState.isUploading || uploadState.completedFiles.length > 0 ? 1500 : false;
      },
    },
  );

  // Files the listing shows are no longer the controller's to list.
  useEffect(() => {
    const ids = new Set((listing.data ?? []).map((e) => e.client_id).filter(Boolean));
    for (const entry of [...uploadState.completedFiles, ...uploadState.interruptedFiles])
      if (ids.has(entry.id)) removeFromLocalStorage(entry.id);
  }, [listing.data, uploadState.completedFiles, uploadState.interruptedFiles, removeFromLocalStorage]);

  const entries: FolderListingEntry[] = listing.data ?? [];
  if (listing.isError) return <p className="text-sm text-red-600">The folder listing could not be read.</p>;
  if (entries.length === 0) return listing.isLoading ? null : <p className="text-sm text-gray-500">No files yet.</p>;
  return (
    <ul aria-label="Files" className="divide-y divide-gray-100 rounded-xl border border-gray-200 bg-white">
      {entries.map((entry) => (
        <li
          key={entry.id ?? entry.absolutePath ?? entry.name}
          data-slot="listing-entry"
          data-status={entry.status ?? ""}
          className="flex items-center gap-3 px-4 py-2.5"
        >
          {entry.isDir ? (
            <FolderIcon className="size-4 text-gray-500" aria-hidden />
          ) : (
            <FileIcon className="size-4 text-gray-500" aria-hidden />
          )}
          <span className="flex-1 truncate text-sm text-gray-900">{entry.name}</span>
          {entry.isDir && <span className="text-xs text-gray-500">{`${entry.fileCount ?? 0} files`}</span>}
          <span className="w-28 text-right text-xs text-gray-600">{entry.status ?? ""}</span>
        </li>
      ))}
    </ul>
  );
}

function VectorPage({ vector }: { vector: Collection }) {
  return (
    <div data-slot="vector-page" className="relative flex h-svh w-full flex-col">
      <header className="absolute inset-x-0 top-0 z-10 flex h-[60px] items-center gap-3 border-b border-gray-100 bg-white px-3">
        <SidebarTrigger />
        <h1 className="flex-1 truncate text-sm font-medium text-gray-900">{vector.name}</h1>
        <UploadPopover collection={vector.id} />
      </header>
      <WrapperContent className="min-h-0 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-4xl flex-col gap-4 px-6 py-6">
          <UploadList collection={vector.id} />
          <Listing collectionId={vector.id} />
        </div>
      </WrapperContent>
    </div>
  );
}

export function PageVector() {
  const { vectorId } = useParams();
  const vector = useVectorGet(vectorId);
  if (!vectorId) return null;
  if (vector.isLoading) return <VectorPageSkeleton />;
  if (!vector.data) return <NoneFallback type="Vector" />;
  return (
    <UploadProvider collectionId={vectorId}>
      <VectorPage vector={vector.data} />
    </UploadProvider>
  );
}

export default PageVector;
