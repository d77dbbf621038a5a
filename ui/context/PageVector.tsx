// The collection page ("/dc/vector/:vectorId"): every file and sub-folder of a collection with its
// processing state, the uploads under way, the statistics of the whole collection and, once all is
// processed, the knowledge-graph card. Rows are derived from three inputs — the box's listing, the
// live task updates and the upload controller — and recomputed whenever one of them changes.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useParams } from "react-router";
import { SearchIcon } from "lucide-react";
import { NoneFallback } from "@/components/NoneFallback";
import { Skeleton } from "@/components/skeleton";
import { WrapperContent } from "@/components/WrapperContent";
import type { Collection } from "@/core/api/procedures/records";
import {
  useVectorGet,
  useVectorGetFolderAndFile,
  useVectorGetGraphRAGStatus,
  useVectorGetStats,
  vectorApi,
} from "@/core/api/procedures/vector";
import { useCallClient } from "@/core/api/call-context";
import { ErrorLine, failureText } from "@/core/errors";
import { useCallUtils } from "@/core/api/utils";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { readTaskUpdate, taskClientId } from "@/core/realtime/attachment-status";
import { SocketEvents, type TaskUpdate } from "@/core/realtime/events";
import { getSocket, getSocketUrl } from "@/core/realtime/socket";
import { subscribeBatched, useDocumentAttachmentStatus } from "@/core/realtime/useDocumentAttachmentStatus";
import { openUrl } from "@/core/session/openUrl";
import { toast } from "@/core/shell/toast";
import { VectorPageSkeleton } from "@/core/shell/skeletons";
import { UploadList } from "./upload/UploadList";
import { GraphRAGCard } from "./vector-settings/GraphRAGCard";
import { UploadPopover } from "./upload/UploadPopover";
import { UploadProvider, useUpload } from "./upload/UploadProvider";
import {
  breadcrumbTarget,
  buildRows,
  calculateGraphStats,
  calculateUnifiedFileStats,
  createRowCache,
  filterRows,
  isAnalysisActive,
  listingFolders,
  panelState,
  recordUploadTimes,
  statsInUse,
  uploadsToRemove,
  type LiveLookup,
} from "./vector/derive";
import { FileProgress } from "./vector/FileProgress";
import { VectorFileList, VectorFileListPlaceholder } from "./vector/VectorFileList";
import { VectorHeader } from "./vector/VectorHeader";

/**
 * Statuses after which the listing and the statistics are read again. A failure is one of them:
 * the listing is what turns the failed file's phase badges red.
 */
const SETTLING = new Set([
  "completed",
  "DONE",
  "colpali_completed",
  "graphrag_completed",
  "summary_completed",
  "failed",
  "error",
  "graphrag_error",
]);
const GRAPH_SETTLING = new Set(["graphrag_completed", "summary_completed"]);

/** What a run of task updates asks to read again for a collection. */
export function refetchesFor(updates: readonly unknown[], collectionId: string): { listing: boolean; graph: boolean } {
  let listing = false;
  let graph = false;
  for (const payload of updates) {
    const update: TaskUpdate | null = readTaskUpdate(payload);
    if (!update) continue;
    const data = update.task_data;
    if (data?.collection_id !== collectionId && data?.collection !== collectionId) continue;
    const status = update.status ?? "";
    if (!taskClientId(update) || !SETTLING.has(status)) continue;
    listing = true;
    if (GRAPH_SETTLING.has(status)) graph = true;
  }
  return { listing, graph };
}

export function VectorBreadcrumb({
  segments,
  onNavigate,
  onRoot,
}: {
  segments: readonly string[];
  onNavigate: (path: string) => void;
  onRoot: () => void;
}) {
  if (segments.length === 0) return null;
  return (
    <nav aria-label="Breadcrumb" data-slot="vector-breadcrumb" className="flex flex-wrap items-center gap-1 text-sm">
      <button type="button" className="rounded px-1.5 py-0.5 text-gray-600 hover:bg-gray-100" onClick={onRoot}>
        /
      </button>
      {segments.map((segment, index) => (
        <span key={`${index}-${segment}`} className="flex items-center gap-1">
          {index > 0 && (
            <span className="text-gray-400" aria-hidden>
              /
            </span>
          )}
          <button
            type="button"
            className="rounded px-1.5 py-0.5 text-gray-800 hover:bg-gray-100"
            onClick={() => onNavigate(breadcrumbTarget(segments, index))}
          >
            {segment}
          </button>
        </span>
      ))}
    </nav>
  );
}

export function VectorSearchBar({
  value,
  onChange,
  collection,
}: {
  value: string;
  onChange: (value: string) => void;
  collection: string;
}) {
  return (
    <div className="flex items-center gap-2">
      <label className="flex h-9 flex-1 items-center gap-2 rounded-lg border border-gray-200 bg-white px-3">
        <SearchIcon className="size-4 text-gray-400" aria-hidden />
        <input
          type="search"
          value={value}
          placeholder="Cerca un file"
          onChange={(e) => onChange(e.target.value)}
          className="min-w-0 flex-1 bg-transparent text-sm outline-none"
        />
      </label>
      <UploadPopover collection={collection} />
    </div>
  );
}

export function VectorPage({ vector }: { vector: Collection }) {
  const collectionId = vector.id;
  const { boxAddress } = useBoxAddress();
  const utils = useCallUtils();
  const { uploadState, removeFromLocalStorage } = useUpload();
  const { attachmentStatuses } = useDocumentAttachmentStatus();
  const [subFolder, setSubFolder] = useState<string | null>(vector.folder || null);
  const [search, setSearch] = useState("");
  const [firstLoadSeen, setFirstLoadSeen] = useState(false);
  const [uploadTimes, setUploadTimes] = useState<ReadonlyMap<string, number>>(() => new Map());

  const listingInput = useMemo(
    () => ({ collection: collectionId, folder: listingFolders(collectionId, subFolder) }),
    [collectionId, subFolder],
  );
  // Read again only when the box reports progress, never on a timer or on focus.
  const quiet = { refetchOnWindowFocus: false, refetchOnReconnect: false } as const;
  const listing = useVectorGetFolderAndFile(listingInput, quiet);
  const stats = useVectorGetStats(collectionId, quiet);
  const graphStatus = useVectorGetGraphRAGStatus(collectionId, quiet);

  // Once both first reads have ended the page stays shown, through later reads and failures. Known
  // in the render that has them, so the rows come in that render rather than after one more; and
  // kept during that render (React renders the page again at once, before anything is drawn),
  // not in an effect, which would render the whole new page once more before its first paint.
  const firstLoadDone = firstLoadSeen || (!listing.isLoading && !stats.isLoading);
  if (firstLoadDone && !firstLoadSeen) setFirstLoadSeen(true);

  // Socket events: the listing and statistics are read again when a file of this collection settles.
  useEffect(() => {
    if (!boxAddress) return;
    const socket = getSocket(getSocketUrl(boxAddress));
    const readAgain = (graph: boolean) => {
      void utils.invalidate(vectorApi.getFolderAndFile, listingInput, { exact: true });
      void utils.invalidate(vectorApi.getStats, collectionId, { exact: true });
      if (graph) {
        void utils.invalidate(vectorApi.getGraphRAGStatus, collectionId, { exact: true });
        void utils.invalidate(vectorApi.getGraphRAGSummary, collectionId, { exact: true });
      }
    };
    const unsubscribe = subscribeBatched(socket, SocketEvents.taskUpdate, (batch) => {
      const wanted = refetchesFor(batch, collectionId);
      if (wanted.listing) readAgain(wanted.graph);
    });
    // Events missed while the connection was down: read once when it is back (not at the first
    // connection, which the page's own first load already covers).
    let lost = false;
    const onConnect = () => {
      if (!lost) return;
      lost = false;
      readAgain(true);
    };
    const onDisconnect = () => {
      lost = true;
    };
    socket.on(SocketEvents.connect, onConnect);
    socket.on(SocketEvents.disconnect, onDisconnect);
    // Subscribed for the box's sake; nothing here reads it.
    const ignore = () => undefined;
    socket.on(SocketEvents.fileUploadProgress, ignore);
    return () => {
      unsubscribe();
      socket.off(SocketEvents.connect, onConnect);
      socket.off(SocketEvents.disconnect, onDisconnect);
      socket.off(SocketEvents.fileUploadProgress, ignore);
    };
  }, [boxAddress, utils, listingInput, collectionId]);

  // The time the page first showed each upload entry.
  const uploadEntries = useMemo(
    () => [...uploadState.currentlyUploading, ...uploadState.completedFiles],
    [uploadState.currentlyUploading, uploadState.completedFiles],
  );
  useEffect(() => {
    setUploadTimes((table) => recordUploadTimes(table, uploadEntries, Date.now()));
  }, [uploadEntries]);
  const shownTimes = useMemo(
    () => recordUploadTimes(uploadTimes, uploadEntries, Date.now()),
    [uploadTimes, uploadEntries],
  );

  // Uploads the listing now shows, or never will, leave the controller.
  useEffect(() => {
    const ids = uploadsToRemove({
      listing: listing.data,
      listingLoading: listing.isFetching,
      listingFailed: listing.isError,
      firstLoadDone,
      uploadState,
      now: Date.now(),
    });
    for (const id of ids) removeFromLocalStorage(id);
    // Also at every statistics load, so the five minutes end without a new listing.
  }, [listing.data, listing.isFetching, listing.isError, stats.isFetching, firstLoadDone]); // eslint-disable-line react-hooks/exhaustive-deps

  const lookup: LiveLookup = useCallback((key: string) => attachmentStatuses[key], [attachmentStatuses]);
  const rowCache = useRef(createRowCache()).current;
  const rows = useMemo(
    () =>
      buildRows({
        collectionId,
        listing: listing.data,
        listingFailed: listing.isError,
        uploadState,
        uploadTimes: shownTimes,
        lookup,
        subFolder,
        cache: rowCache,
      }),
    [collectionId, listing.data, listing.isError, uploadState, shownTimes, lookup, subFolder, rowCache],
  );
  const shown = useMemo(() => filterRows(rows, search), [rows, search]);
  const fileStats = useMemo(() => calculateUnifiedFileStats(rows, lookup), [rows, lookup]);
  const graphStats = useMemo(() => calculateGraphStats(rows), [rows]);
  const panel = useMemo(
    () => panelState(statsInUse(rows, fileStats, stats.data), graphStats, isAnalysisActive(graphStatus.data?.status)),
    [rows, fileStats, stats.data, graphStats, graphStatus.data?.status],
  );

  const segments = listing.data?.[0]?.parentSegments ?? [];
  const openFolder = useCallback((path: string) => setSubFolder(path), []);
  // The browser or viewer that opens the file sends no header: the box gives a short-lived address for it.
  const client = useCallClient();
  const openFile = useCallback(
    (absolutePath: string) => {
      vectorApi.fileAddress
        .call(client, { path: absolutePath })
        .then(({ url }) => openUrl(`${boxAddress}${url}`))
        .catch((error: unknown) => {
          console.error("Failed to open file:", error);
          toast.error(error instanceof Error && error.message ? error.message : "Failed to open file");
        });
    },
    [client, boxAddress],
  );

  if (!firstLoadDone) return <VectorPageSkeleton />;
  const empty = !listing.isLoading && rows.length === 0 && search === "" && !listing.isError;

  return (
    <div data-slot="vector-page" className="relative flex h-svh w-full flex-col">
      <VectorHeader vector={vector} />
      <WrapperContent className="min-h-0">
        <div className="flex shrink-0 flex-col gap-3 px-6 pt-4 pb-3">
          {stats.isFetching && <Skeleton data-slot="stats-loading" className="h-1 w-full" />}
          {panel.visible && <FileProgress panel={panel} />}
          {panel.showGraphCard && (
            <div data-slot="knowledge-graph-card">
              <GraphRAGCard collectionId={collectionId} />
            </div>
          )}
          <VectorSearchBar value={search} onChange={setSearch} collection={collectionId} />
          <VectorBreadcrumb
            segments={segments}
            onNavigate={setSubFolder}
            onRoot={() => setSubFolder(vector.folder || null)}
          />
          <UploadList collection={collectionId} withoutTransfers />
        </div>
        {listing.isLoading ? (
          <VectorFileListPlaceholder />
        ) : listing.isError && !listing.data ? (
          <div data-slot="vector-listing-failed" className="px-6 py-4">
            <ErrorLine message={failureText(listing.error)} onRetry={() => void listing.refetch()} />
          </div>
        ) : empty ? (
          <div data-slot="vector-empty" className="flex flex-col items-center gap-3 px-6 py-12 text-center">
            <p className="text-base font-medium text-gray-900">No files uploaded yet</p>
            <p className="max-w-md text-sm text-gray-500">
              Start by uploading documents to analyze. You can upload PDFs, Word documents, images, and more.
            </p>
            <UploadPopover collection={collectionId} testIdPrefix="empty-upload" />
          </div>
        ) : (
          <VectorFileList
            rows={shown}
            lookup={lookup}
            boxAddress={boxAddress}
            onOpenFolder={openFolder}
            onOpenFile={openFile}
          />
        )}
        <footer data-slot="vector-footer" className="shrink-0 border-t border-gray-100 px-6 py-2 text-xs text-gray-500">
          {listing.isLoading ? (
            <Skeleton className="h-3 w-24" />
          ) : listing.isError && !listing.data ? null : (
            `${shown.length} ${shown.length === 1 ? "file" : "files"}` +
            (search !== "" ? ` (filtered from ${rows.length})` : "")
          )}
        </footer>
      </WrapperContent>
    </div>
  );
}

export function PageVector() {
  const { vectorId } = useParams();
  const vector = useVectorGet(vectorId);
  if (!vectorId) return null;
  if (vector.isLoading) return <VectorPageSkeleton />;
  // A failed read is not a missing collection.
  if (vector.isError)
    return (
      <div className="p-6">
        <ErrorLine message={failureText(vector.error)} onRetry={() => void vector.refetch()} />
      </div>
    );
  if (!vector.data) return <NoneFallback type="Vector" />;
  return (
    <UploadProvider collectionId={vectorId}>
      <VectorPage key={vectorId} vector={vector.data} />
    </UploadProvider>
  );
}

export default PageVector;
