// What the collection page shows, derived from its inputs: the box's folder listing, the live
// statuses of the task updates and the upload controller's entries. Every function here is pure;
// the page recomputes from the current inputs whenever one changes, so the order in which
// listings, events and upload changes arrive does not matter.

import type { AttachmentStatusRecord } from "@/core/realtime/attachment-status";
import type { CollectionStats, FolderListingEntry } from "@/core/api/procedures/vector";
import type { UploadEntry, UploadState } from "../upload/upload-state";

export type RowStatus = "uploading" | "queued" | "processing" | "completed" | "failed";
export type Phase = "upload" | "colpali" | "graphrag";

export interface FileRow {
  id: string;
  name: string;
  absolutePath: string;
  sizeMB: number;
  isDir: boolean;
  fileCount: number;
  status: RowStatus;
  colpaliStatus?: string;
  colpaliProgress?: number;
  graphragStatus?: string;
  graphragProgress?: number;
  parentSegments: string[];
  uploadProgress: number;
  uploadStatus: string;
  isFromUploadState: boolean;
  client_id?: string;
  /** ms; 0 when none. */
  uploadTimestamp: number;
  /** Position in the listing; -1 for upload rows. */
  serverIndex: number;
}

export type LiveStatus = Pick<AttachmentStatusRecord, "status" | "wsStatus" | "progress" | "message">;
export type LiveLookup = (key: string) => LiveStatus | undefined;

export interface OverallStatus {
  overallStatus: RowStatus;
  activePhase: Phase | null;
  progress: number;
}

/** How long a completed upload the listing never shows stays listed. */
export const COMPLETED_UPLOAD_TTL_MS = 300_000;

// ---------------------------------------------------------------------------------------------
// Statuses

/** The row status of a box status text. `warn` receives texts the table does not know. */
export function mapApiStatusToFileStatus(
  status: string | null | undefined,
  warn: (...args: unknown[]) => void = console.warn,
): RowStatus {
  if (!status) return "queued";
  const lower = status.toLowerCase();
  if (lower === "completed" || lower === "complete" || lower === "done") return "completed";
  if (lower === "in_progress") return "processing";
  if (lower === "uploading") return "uploading";
  if (lower === "error" || lower === "failed") return "failed";
  if (lower === "pending" || lower === "processing") return "queued";
  if (status === "graphrag_completed") return "completed";
  if (status === "graphrag_error" || status === "graphrag_failed") return "failed";
  if (status === "graphrag_processing" || status === "graphrag_progress" || status === "graphrag_starting")
    return "processing";
  if (status === "graphrag_queued") return "queued";
  if (lower === "colpali_completed") return "completed";
  if (status === "colpali_processing") return "processing";
  warn("⚠️ Unknown status:", status);
  return "queued";
}

const progressOf = (value: number | null | undefined): number =>
  typeof value === "number" && Number.isFinite(value) ? value : 0;

/** The state, phase and progress a file is shown with. */
export function determineFileStatus(row: FileRow, live?: LiveStatus): OverallStatus {
  if (live) {
    if (live.status === "error") return { overallStatus: "failed", activePhase: null, progress: 0 };
    if (live.status === "uploading")
      return { overallStatus: "uploading", activePhase: "upload", progress: progressOf(live.progress) };
    if (live.wsStatus === "colpali_completed") return { overallStatus: "completed", activePhase: null, progress: 100 };
    // The box said the file is done: a listing not yet read again must not show it queued.
    if (live.status === "completed") return { overallStatus: "completed", activePhase: null, progress: 100 };
    if (live.status === "processing") {
      const message = (live.message ?? "").toLowerCase();
      const graph =
        (live.wsStatus ?? "").startsWith("graphrag_") || message.includes("knowledge") || message.includes("graph");
      return {
        overallStatus: "processing",
        activePhase: graph ? "graphrag" : "colpali",
        progress: progressOf(live.progress),
      };
    }
  }
  const { status, colpaliStatus, graphragStatus } = row;
  if (status === "failed" || colpaliStatus === "failed" || graphragStatus === "failed")
    return { overallStatus: "failed", activePhase: null, progress: 0 };
  if (graphragStatus === "in_progress" || graphragStatus === "processing")
    return { overallStatus: "processing", activePhase: "graphrag", progress: progressOf(row.graphragProgress) };
  if (colpaliStatus === "in_progress" || colpaliStatus === "processing")
    return { overallStatus: "processing", activePhase: "colpali", progress: progressOf(row.colpaliProgress) };
  if ((status as string) === "processing" || (status as string) === "in_progress")
    return { overallStatus: "processing", activePhase: "colpali", progress: 0 };
  if (status === "uploading")
    return { overallStatus: "uploading", activePhase: "upload", progress: progressOf(row.uploadProgress) };
  if (colpaliStatus === "completed" || status === "completed")
    return { overallStatus: "completed", activePhase: null, progress: 100 };
  return { overallStatus: "queued", activePhase: null, progress: 0 };
}

/** A row's live status: by its client id, or by its id when it has none. */
export function liveStatusOf(row: FileRow, lookup: LiveLookup): LiveStatus | undefined {
  return lookup(row.client_id || row.id);
}

// ---------------------------------------------------------------------------------------------
// Texts

const PAGE_RE = /[Pp]age\s+(\d+)\s*\/\s*(\d+)/;
const PAREN_PAGE_RE = /\(\s*(\d+)\s*\/\s*(\d+)\s*\)/;
const GRAPH_RE = /Entities:\s*(\d+),\s*Relationships:\s*(\d+)/;

/** The strip text of a live message at a progress. */
export function getFormattedMessage(message: string | null | undefined, progress: number): string {
  const text = message ?? "";
  if (text === "" || text === "Waiting to start..." || text === "Processing document...")
    return `Processing • ${progress}%`;
  const page = PAGE_RE.exec(text) ?? PAREN_PAGE_RE.exec(text);
  if (page) return `Analyzing • Page ${page[1]}/${page[2]}`;
  const graph = GRAPH_RE.exec(text);
  if (graph) return `Building Graph • ${graph[1]} entities, ${graph[2]} relationships`;
  const lower = text.toLowerCase();
  if (lower.includes("embed")) return `Creating Embeddings • ${progress}%`;
  if (lower.includes("optim")) return `Optimizing for Search • ${progress}%`;
  if (lower.includes("analyz")) return `Analyzing • ${progress}%`;
  if (lower.includes("saving")) return `Saving • ${progress}%`;
  return text;
}

export const clampProgress = (progress: number): number => Math.max(0, Math.min(100, Math.round(progress)));

/** The text of a card's strip. */
export function stripText(overall: OverallStatus, live: LiveStatus | undefined): string {
  const progress = clampProgress(overall.progress);
  if (overall.overallStatus === "uploading") return `Uploading • ${progress}%`;
  if (overall.overallStatus === "queued") return "Queued for processing";
  if (live?.message) return getFormattedMessage(live.message, progress);
  if (overall.activePhase === "colpali") return `Optimizing for Search • ${progress}%`;
  if (overall.activePhase === "graphrag") return `Processing Knowledge Graph • ${progress}%`;
  return "Processing";
}

export type BadgeValue = "none" | "pending" | "in_progress" | "completed" | "failed" | (string & {});

/** The search-indexing badge: the row's phase state, or one read from its status. */
export function searchBadge(row: FileRow): BadgeValue {
  if (row.colpaliStatus) return row.colpaliStatus;
  const status = row.status as string;
  if (status === "completed") return "completed";
  if (status === "processing" || status === "in_progress") return "in_progress";
  if (status === "queued" || status === "pending") return "pending";
  return "none";
}

export function graphBadge(row: FileRow): BadgeValue {
  return row.graphragStatus || "none";
}

const BUSY_ROW = new Set(["uploading", "processing", "in_progress", "pending", "queued"]);

/** Whether a card shows its progress strip. */
export function showsStrip(row: FileRow, live: LiveStatus | undefined): boolean {
  if (live?.wsStatus === "colpali_completed") return false;
  const inTransfer = row.isFromUploadState && row.uploadStatus !== "completed";
  const graph = graphBadge(row);
  const quiet =
    !inTransfer &&
    !BUSY_ROW.has(row.status) &&
    (!live || live.status === "completed") &&
    graph !== "in_progress" &&
    graph !== "pending";
  return !quiet;
}

/** The type of a file name: the text after the last ".", lower-cased (the whole name without one). */
export function getFileType(name: string): string {
  const dot = name.lastIndexOf(".");
  return (dot === -1 ? name : name.slice(dot + 1)).toLowerCase();
}

// ---------------------------------------------------------------------------------------------
// Rows

/** True at the collection's root: no sub-folder, "" or "/". */
export function isRoot(subFolder: string | null | undefined): boolean {
  return !subFolder || subFolder === "/";
}

/**
 * The sub-folder relative to the collection: "/dataai/<id>/a/b", "/a/b" and "a/b" all give "a/b".
 * Upload entries carry paths relative to the collection, so both kinds of sub-folder (a listing
 * entry's absolute path, a breadcrumb's "/a/b") are compared in this form.
 */
export function relativeSubFolder(subFolder: string, collectionId: string): string {
  let path = subFolder;
  const root = `/dataai/${collectionId}`;
  if (path === root) return "";
  if (path.startsWith(`${root}/`)) path = path.slice(root.length + 1);
  return path.replace(/^\/+|\/+$/g, "");
}

/** The folder list of the listing request. */
export function listingFolders(collectionId: string, subFolder: string | null | undefined): string[] {
  const root = `/dataai/${collectionId}`;
  return subFolder ? [root, subFolder] : [root];
}

/** Entries seen for the first time get `now` in the upload-time table; the same table when none is new. */
export function recordUploadTimes(
  table: ReadonlyMap<string, number>,
  entries: readonly UploadEntry[],
  now: number,
): ReadonlyMap<string, number> {
  let next: Map<string, number> | null = null;
  for (const entry of entries) {
    if (table.has(entry.id) || next?.has(entry.id)) continue;
    next ??= new Map(table);
    next.set(entry.id, now);
  }
  return next ?? table;
}

function uploadRow(entry: UploadEntry, completed: boolean, uploadTimes: ReadonlyMap<string, number>): FileRow {
  return {
    id: entry.id,
    client_id: entry.id,
    name: entry.name || "Unknown file",
    absolutePath: entry.webkitRelativePath || entry.name || "Unknown path",
    sizeMB: entry.size / 1024 / 1024,
    isDir: false,
    fileCount: 0,
    status: completed ? "queued" : "uploading",
    colpaliStatus: completed ? "pending" : "none",
    graphragStatus: "none",
    colpaliProgress: 0,
    graphragProgress: 0,
    parentSegments: [],
    uploadProgress: entry.uploadProgress,
    uploadStatus: entry.uploadStatus,
    isFromUploadState: true,
    uploadTimestamp: uploadTimes.get(entry.id) ?? 0,
    serverIndex: -1,
  };
}

function listingRow(
  entry: FolderListingEntry,
  index: number,
  uploadTimes: ReadonlyMap<string, number>,
  lookup: LiveLookup,
  warn?: (...args: unknown[]) => void,
): FileRow {
  const clientId = entry.client_id ?? undefined;
  const id = entry.id ?? clientId ?? entry.absolutePath ?? `entry-${index}`;
  const mapped = mapApiStatusToFileStatus(entry.status, warn);
  const live = lookup(clientId || id);
  let status: RowStatus;
  if (entry.colpaliStatus === "completed" || mapped === "completed") status = "completed";
  else if (live?.status === "uploading") status = "uploading";
  else if (live?.wsStatus === "colpali_completed") status = "completed";
  else status = mapped;
  const row: FileRow = {
    id,
    name: entry.name ?? "",
    absolutePath: entry.absolutePath ?? "",
    sizeMB: progressOf(entry.sizeMB),
    isDir: entry.isDir === true,
    fileCount: progressOf(entry.fileCount),
    status,
    parentSegments: entry.parentSegments ?? [],
    uploadProgress: 0,
    uploadStatus: "completed",
    isFromUploadState: false,
    uploadTimestamp: clientId ? (uploadTimes.get(clientId) ?? 0) : 0,
    serverIndex: index,
  };
  if (clientId) row.client_id = clientId;
  if (entry.colpaliStatus) row.colpaliStatus = entry.colpaliStatus;
  if (entry.graphragStatus) row.graphragStatus = entry.graphragStatus;
  if (entry.colpaliProgress != null) row.colpaliProgress = entry.colpaliProgress;
  if (entry.graphragProgress != null) row.graphragProgress = entry.graphragProgress;
  return row;
}

/** Row order: newest upload first, then uploads before the rest, folders before files, listing order. */
export function sortFileList(a: FileRow, b: FileRow): number {
  const ta = a.uploadTimestamp > 0;
  const tb = b.uploadTimestamp > 0;
  if (ta && tb && a.uploadTimestamp !== b.uploadTimestamp) return b.uploadTimestamp - a.uploadTimestamp;
  if (ta !== tb) return ta ? -1 : 1;
  if (a.isDir !== b.isDir) return a.isDir ? -1 : 1;
  const ia = a.serverIndex >= 0 ? a.serverIndex : Number.POSITIVE_INFINITY;
  const ib = b.serverIndex >= 0 ? b.serverIndex : Number.POSITIVE_INFINITY;
  if (ia === ib) return 0;
  return ia < ib ? -1 : 1;
}

/**
 * Listing rows kept from one derivation to the next: an entry's row is built again only when the
 * entry, its position, its upload time or its live status differ from the last time, so a burst of
 * events for a few files rebuilds a few rows and the cards of the others keep their props. What
 * the last derivation saw is kept by position, in arrays beside its rows.
 */
export interface RowCache {
  entries: readonly FolderListingEntry[];
  uploadTimes: (number | undefined)[];
  lives: (LiveStatus | undefined)[];
  rows: FileRow[];
}

export function createRowCache(): RowCache {
  return { entries: [], uploadTimes: [], lives: [], rows: [] };
}

/** A new array of the listing's rows in listing order, reusing the cache's where nothing changed. */
function listingRows(
  cache: RowCache | undefined,
  entries: readonly FolderListingEntry[],
  uploadTimes: ReadonlyMap<string, number>,
  lookup: LiveLookup,
  warn?: (...args: unknown[]) => void,
): FileRow[] {
  if (!cache) return entries.map((entry, index) => listingRow(entry, index, uploadTimes, lookup, warn));
  const rows = new Array<FileRow>(entries.length);
  const times = new Array<number | undefined>(entries.length);
  const lives = new Array<LiveStatus | undefined>(entries.length);
  for (let index = 0; index < entries.length; index++) {
    const entry = entries[index]!;
    const clientId = entry.client_id ?? undefined;
    const live = lookup(clientId || (entry.id ?? clientId ?? entry.absolutePath ?? `entry-${index}`));
    const uploadTime = clientId ? uploadTimes.get(clientId) : undefined;
    const same =
      cache.entries[index] === entry && cache.uploadTimes[index] === uploadTime && cache.lives[index] === live;
    rows[index] = same ? cache.rows[index]! : listingRow(entry, index, uploadTimes, lookup, warn);
    times[index] = uploadTime;
    lives[index] = live;
  }
  cache.entries = entries;
  cache.uploadTimes = times;
  cache.lives = lives;
  cache.rows = rows;
  // The caller adds the uploads and sorts: the kept rows stay in listing order.
  return rows.slice();
}

export interface RowInputs {
  collectionId: string;
  listing: readonly FolderListingEntry[] | undefined;
  listingFailed: boolean;
  uploadState: Pick<UploadState, "currentlyUploading" | "completedFiles">;
  uploadTimes: ReadonlyMap<string, number>;
  lookup: LiveLookup;
  subFolder: string | null | undefined;
  warn?: (...args: unknown[]) => void;
  /** Rows of the last derivation, reused where nothing they depend on changed. */
  cache?: RowCache;
}

/** Every row of the current folder, unfiltered and in display order. */
export function buildRows(inputs: RowInputs): FileRow[] {
  const { collectionId, listing, listingFailed, uploadState, uploadTimes, lookup, subFolder, warn, cache } = inputs;
  if (listingFailed) return [];
  const entries = listing ?? [];
  const rows = listingRows(cache, entries, uploadTimes, lookup, warn);
  const { currentlyUploading, completedFiles } = uploadState;
  if (currentlyUploading.length > 0 || completedFiles.length > 0) {
    const listed = new Set<string>();
    for (const entry of entries) if (entry.client_id) listed.add(entry.client_id);
    const prefix = isRoot(subFolder) ? null : `${relativeSubFolder(subFolder!, collectionId)}/`;
    const visible = (entry: UploadEntry) =>
      !listed.has(entry.id) &&
      (prefix === null || (entry.webkitRelativePath !== "" && entry.webkitRelativePath.startsWith(prefix)));
    for (const entry of currentlyUploading) if (visible(entry)) rows.push(uploadRow(entry, false, uploadTimes));
    for (const entry of completedFiles) if (visible(entry)) rows.push(uploadRow(entry, true, uploadTimes));
  }
  return rows.sort(sortFileList);
}

/** The rows whose name holds the search text, ignoring case (all of them for an empty text). */
export function filterRows(rows: FileRow[], search: string): FileRow[] {
  const needle = search.toLowerCase();
  if (needle === "") return rows;
  return rows.filter((row) => row.name.toLowerCase().includes(needle));
}

// ---------------------------------------------------------------------------------------------
// Reconciliation with the listing

export interface ReconcileInputs {
  listing: readonly FolderListingEntry[] | undefined;
  listingLoading: boolean;
  listingFailed: boolean;
  firstLoadDone: boolean;
  uploadState: Pick<UploadState, "currentlyUploading" | "completedFiles">;
  now: number;
}

/**
 * Ids of upload entries to drop: completed ones the listing now shows (by name or client id), and
 * completed ones accepted more than five minutes ago (or at an unknown time) that it never showed.
 * When the listing failed, every completed entry goes; files still in transfer stay, their
 * transfer goes on and settles them.
 */
export function uploadsToRemove(inputs: ReconcileInputs): string[] {
  const { listing, listingLoading, listingFailed, firstLoadDone, uploadState, now } = inputs;
  if (listingFailed) return uploadState.completedFiles.map((e) => e.id);
  if (!listing || listingLoading || !firstLoadDone || uploadState.completedFiles.length === 0) return [];
  const names = new Set<string>();
  const clients = new Set<string>();
  for (const entry of listing) {
    if (entry.name) names.add(entry.name);
    if (entry.client_id) clients.add(entry.client_id);
  }
  return uploadState.completedFiles
    .filter(
      (e) =>
        names.has(e.name) ||
        clients.has(e.id) ||
        e.uploadedAt === undefined ||
        now - e.uploadedAt > COMPLETED_UPLOAD_TTL_MS,
    )
    .map((e) => e.id);
}

// ---------------------------------------------------------------------------------------------
// Statistics and the progress panel

export interface FileStats {
  fileTotal: number;
  filePending: number;
  fileProcessing: number;
  fileCompleted: number;
  fileError: number;
}

export interface GraphStats {
  pending: number;
  in_progress: number;
  completed: number;
  failed: number;
  total: number;
  active: boolean;
}

export function calculateUnifiedFileStats(rows: readonly FileRow[], lookup: LiveLookup): FileStats {
  const stats: FileStats = { fileTotal: 0, filePending: 0, fileProcessing: 0, fileCompleted: 0, fileError: 0 };
  for (const row of rows) {
    if (row.isDir) continue;
    stats.fileTotal++;
    const { overallStatus } = determineFileStatus(row, liveStatusOf(row, lookup));
    if (overallStatus === "failed") stats.fileError++;
    else if (overallStatus === "uploading" || overallStatus === "processing") stats.fileProcessing++;
    else if (overallStatus === "completed") stats.fileCompleted++;
    else stats.filePending++;
  }
  return stats;
}

export function calculateGraphStats(rows: readonly FileRow[]): GraphStats {
  const stats = { pending: 0, in_progress: 0, completed: 0, failed: 0, total: 0, active: false };
  for (const row of rows) {
    if (row.isDir) continue;
    const s = row.graphragStatus;
    if (s === "pending" || s === "in_progress" || s === "completed" || s === "failed") {
      stats[s]++;
      stats.total++;
    }
  }
  stats.active = stats.pending + stats.in_progress > 0;
  return stats;
}

const count = (value: number | undefined): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** The row statistics when there are rows, else the box's own. */
export function statsInUse(
  rows: readonly FileRow[],
  fileStats: FileStats,
  box: CollectionStats | undefined,
): FileStats {
  if (rows.length > 0) return fileStats;
  return {
    fileTotal: count(box?.fileInTotal),
    filePending: count(box?.filePending),
    fileProcessing: count(box?.fileProcessing),
    fileCompleted: count(box?.fileCompleted),
    fileError: count(box?.fileError),
  };
}

export function isAnalysisActive(graphStatus: string | null | undefined): boolean {
  return graphStatus === "pending" || graphStatus === "in_progress" || graphStatus === "processing";
}

export interface PanelState {
  visible: boolean;
  graphView: boolean;
  total: number;
  processing: number;
  pending: number;
  completed: number;
  error: number;
  /** The knowledge-graph card's turn. */
  showGraphCard: boolean;
}

export function panelState(stats: FileStats, graph: GraphStats, analysisActive: boolean): PanelState {
  const visible = stats.filePending > 0 || stats.fileProcessing > 0 || graph.active || analysisActive;
  const graphView = (graph.active || analysisActive) && stats.filePending === 0 && stats.fileProcessing === 0;
  const numbers = graphView
    ? {
        total: graph.total !== 0 ? graph.total : stats.fileTotal,
        processing: analysisActive && graph.in_progress === 0 ? stats.fileTotal : graph.in_progress,
        pending: graph.pending,
        completed: graph.completed,
        error: graph.failed,
      }
    : {
        total: stats.fileTotal,
        processing: stats.fileProcessing,
        pending: stats.filePending,
        completed: stats.fileCompleted,
        error: stats.fileError,
      };
  const showGraphCard =
    numbers.total > 0 &&
    numbers.pending === 0 &&
    numbers.processing === 0 &&
    (numbers.completed > 0 || numbers.error > 0) &&
    !analysisActive;
  return { visible, graphView, ...numbers, showGraphCard };
}

// ---------------------------------------------------------------------------------------------
// Breadcrumbs

/** The sub-folder a breadcrumb segment leads to: "/" + the segments up to and including it. */
export function breadcrumbTarget(segments: readonly string[], index: number): string {
  return `/${segments.slice(0, index + 1).join("/")}`;
}
