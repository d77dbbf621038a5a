import { mkdirSync, readdirSync, readFileSync, realpathSync, renameSync, statSync, writeFileSync } from "node:fs";
import { dirname, join, relative, sep } from "node:path";
import type { Clock } from "../clock.js";
import type { Db } from "../db.js";
import type { LogSink } from "../log.js";
import type { IdFactory } from "../random.js";
import { extractText, ExtractionError } from "./extract.js";
import { buildGraph, GraphStore, summariseGraph, type GraphSummary, type KnowledgeGraph } from "./graph.js";
import {
  cleanRelativePath,
  COLLECTION_ROOT,
  collectionFolder,
  contentTypeOf,
  estimatePages,
  resolveInTree,
} from "./files.js";
import type { Audience, BoxEvents } from "./realtime.js";
import type { SearchIndex } from "./search.js";
import type { TaskContext, TaskRunner } from "./tasks.js";

export interface FileRow {
  id: string;
  collection_id: string;
  rel_path: string;
  size_bytes: number;
  content_type: string;
  client_id: string | null;
  status: string;
  colpali_status: string;
  colpali_progress: number;
  graphrag_status: string;
  graphrag_progress: number;
  pages: number;
  message: string | null;
  uploaded_by: string | null;
  created_at: number;
  updated_at: number;
}

export interface NewFile {
  /** The file's id when the caller chose it (a generation's attached document); otherwise a fresh one. */
  id?: string;
  collectionId: string;
  relPath: string;
  data: Buffer;
  contentType?: string;
  clientId?: string | null;
  uploadedBy: string;
}

/** A stored file, and whether it took the place of one already stored at the same path. */
export type AddedFile = FileRow & { replaced: boolean };

/**
 * Which folders of the box's file tree a user may read, as paths relative to its root
 * ("dataai/<collection>/..."): a collection's folder only for its members.
 */
export type TreeAccess = (treeRelPath: string) => boolean;

export type { GraphSummary };

const REPLACED_MESSAGE = "Replaced by a newer copy: waiting to start...";
const BUSY_FILE = "status IN ('pending', 'in_progress') OR graphrag_status IN ('pending', 'in_progress')";
const MAX_SYNC_FILES = 2000;

/**
 * The box's processing: each file of a collection is indexed for search
 * ("colpali": validation, optimisation, page by page, embeddings, saving) and
 * then mined for a knowledge graph ("graphrag"); collections get a summary
 * analysis. Files are processed one at a time, in arrival order, each as a
 * running process, with progress sent as task updates. New ingestion routes
 * hand their files to `addFile`.
 */
export class Processing {
  readonly #queue: string[] = [];
  #pumping = false;
  #closed = false;
  /**
   * How many times each file was stored in this run of the box. Work on a copy that has since
   * been replaced stops before it writes anything: the newer copy is queued and is the one indexed.
   */
  readonly #revisions = new Map<string, number>();
  readonly #graphs: GraphStore;

  constructor(
    private readonly db: Db,
    private readonly clock: Clock,
    private readonly ids: IdFactory,
    private readonly tasks: TaskRunner,
    private readonly events: BoxEvents,
    private readonly fileRoot: string,
    private readonly log: LogSink,
    private readonly search: SearchIndex,
  ) {
    this.#graphs = new GraphStore(db);
  }

  /** The knowledge graph of a collection's processed files. */
  graph(collectionId: string): KnowledgeGraph {
    return this.#graphs.graph(collectionId);
  }

  close(): void {
    this.#closed = true;
    this.#queue.length = 0;
  }

  /**
   * Stores a file in its collection's folder and queues it; a file at the same path is replaced,
   * also while the earlier copy is still being processed.
   */
  addFile(file: NewFile): AddedFile {
    const relPath = cleanRelativePath(file.relPath);
    const disk = resolveInTree(this.fileRoot, `${collectionFolder(file.collectionId)}/${relPath}`);
    mkdirSync(dirname(disk), { recursive: true });
    writeFileSync(`${disk}.partial`, file.data);
    renameSync(`${disk}.partial`, disk);
    const now = this.clock.now();
    const name = relPath.slice(relPath.lastIndexOf("/") + 1);
    const existing = this.db
      .prepare("SELECT id FROM files WHERE collection_id = ? AND rel_path = ?")
      .get(file.collectionId, relPath) as { id: string } | undefined;
    const id = existing?.id ?? file.id ?? this.ids.next();
    this.db
      .prepare(
        `INSERT INTO files (id, collection_id, rel_path, size_bytes, content_type, client_id, status, colpali_status,
           colpali_progress, graphrag_status, graphrag_progress, pages, message, uploaded_by, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, 'pending', 'pending', 0, 'none', 0, ?, NULL, ?, ?, ?)
         ON CONFLICT(id) DO UPDATE SET size_bytes = excluded.size_bytes, content_type = excluded.content_type,
           client_id = excluded.client_id, status = 'pending', colpali_status = 'pending', colpali_progress = 0,
           graphrag_status = 'none', graphrag_progress = 0, pages = excluded.pages, message = NULL,
           uploaded_by = excluded.uploaded_by, updated_at = excluded.updated_at`,
      )
      .run(
        id,
        file.collectionId,
        relPath,
        file.data.length,
        file.contentType ?? contentTypeOf(name),
        file.clientId ?? null,
        estimatePages(name, file.data.length),
        file.uploadedBy,
        now,
        now,
      );
    this.#revisions.set(id, (this.#revisions.get(id) ?? 0) + 1);
    this.search.forget(id);
    this.#touchCollection(file.collectionId);
    const row = this.file(id)!;
    const replaced = existing !== undefined;
    this.#emitFile(null, row, "pending", "validation", 0, replaced ? REPLACED_MESSAGE : "Waiting to start...", {});
    this.enqueue(id);
    return { ...row, replaced };
  }

  file(id: string): FileRow | undefined {
    return this.db.prepare("SELECT * FROM files WHERE id = ?").get(id) as FileRow | undefined;
  }

  enqueue(fileId: string): void {
    if (this.#closed) return;
    this.#queue.push(fileId);
    void this.#pump();
  }

  /** True while any file of the collection or its analysis is still being worked on. */
  isBusy(collectionId: string): boolean {
    const file = this.db.prepare(`SELECT 1 FROM files WHERE collection_id = ? AND (${BUSY_FILE})`).get(collectionId);
    const graph = this.db
      .prepare("SELECT 1 FROM collections WHERE id = ? AND graph_status IN ('pending', 'processing')")
      .get(collectionId);
    return file !== undefined || graph !== undefined;
  }

  /**
   * Copies every file below a folder of the box's file tree that the user may read into the
   * collection (keeping sub-folders) and queues those that are new or changed in size. The
   * collection's own folder is never a source.
   */
  syncFolder(
    collectionId: string,
    folder: string,
    userId: string,
    access: TreeAccess,
  ): { taskId: string; files: number } | undefined {
    const own = collectionFolder(collectionId).slice(1);
    const readable: TreeAccess = (rel) => access(rel) && rel !== own && !rel.startsWith(`${own}/`);
    const source = treeFolder(this.fileRoot, folder, readable);
    if (!source) return undefined;
    const found = walk(source.disk, source.rel, readable).slice(0, MAX_SYNC_FILES);
    const audience: Audience = { users: [userId], item: { table: "vector", id: collectionId } };
    const { id } = this.tasks.start("folder_sync", `Sync ${folder}`, audience, async (task) => {
      await task.sleep(300);
      for (const rel of found) {
        if (task.signal.aborted || this.#closed) return;
        const data = readFileSync(join(source.disk, rel));
        const known = this.db
          .prepare("SELECT size_bytes FROM files WHERE collection_id = ? AND rel_path = ?")
          .get(collectionId, rel) as { size_bytes: number } | undefined;
        if (known?.size_bytes === data.length) continue;
        this.addFile({ collectionId, relPath: rel, data, uploadedBy: userId });
      }
    });
    return { taskId: id, files: found.length };
  }

  startGraphAnalysis(collectionId: string, force: boolean): { status: string; started: boolean } {
    const row = this.db.prepare("SELECT graph_status, name FROM collections WHERE id = ?").get(collectionId) as
      { graph_status: string; name: string } | undefined;
    if (!row) return { status: "none", started: false };
    if (row.graph_status === "pending" || row.graph_status === "processing")
      return { status: row.graph_status, started: false };
    if (row.graph_status === "completed" && !force) return { status: "completed", started: false };
    this.#setGraph(collectionId, "pending");
    const audience: Audience = { item: { table: "vector", id: collectionId } };
    this.tasks.start("graphrag_analysis", `Analysis of ${row.name}`, audience, async (task) => {
      const update = (status: string, progress: number, message: string): void =>
        this.events.taskUpdate(
          {
            task_id: task.id,
            task_name: "graphrag_analysis",
            status,
            client_id: collectionId,
            message,
            percentage: progress,
            task_data: {
              client_id: collectionId,
              collection_id: collectionId,
              collection: collectionId,
              message,
              progress,
              phase: "graphrag",
            },
          },
          audience,
        );
      try {
        await task.sleep(800);
        update("graphrag_starting", 2, "Preparing knowledge graph analysis...");
        this.#setGraph(collectionId, "processing");
        await task.sleep(600);
        update("summary_started", 5, "Generating collection summary...");
        for (let step = 1; step <= 5; step++) {
          await task.sleep(700);
          const progress = 5 + step * 18;
          update("summary_progress", progress, `Generating summary (${progress}%)`);
        }
        const summary = this.#summarise(collectionId, row.name);
        this.db
          .prepare("UPDATE collections SET graph_status = 'completed', graph_summary = ?, updated_at = ? WHERE id = ?")
          .run(
            JSON.stringify({ ...summary, generated_at: summary.generated_at.toISOString() }),
            this.clock.now(),
            collectionId,
          );
        update("summary_completed", 100, "Summary completed");
      } catch (err) {
        if (!task.signal.aborted) {
          this.#setGraph(collectionId, "failed");
          update("summary_error", 0, "The analysis failed");
        }
        throw err;
      }
    });
    return { status: "pending", started: true };
  }

  graphSummary(collectionId: string): GraphSummary | null {
    const row = this.db.prepare("SELECT graph_summary FROM collections WHERE id = ?").get(collectionId) as
      { graph_summary: string | null } | undefined;
    if (!row?.graph_summary) return null;
    const parsed = JSON.parse(row.graph_summary) as Omit<GraphSummary, "generated_at"> & { generated_at: string };
    return { ...parsed, generated_at: new Date(parsed.generated_at) };
  }

  async #pump(): Promise<void> {
    if (this.#pumping) return;
    this.#pumping = true;
    try {
      while (this.#queue.length > 0 && !this.#closed) {
        const fileId = this.#queue.shift()!;
        const file = this.file(fileId);
        if (file?.status !== "pending") continue;
        const audience = this.#audienceOf(file);
        const { done } = this.tasks.start("file_processing", file.rel_path, audience, (task) =>
          this.#process(task, fileId),
        );
        await done;
      }
    } finally {
      this.#pumping = false;
    }
  }

  async #process(task: TaskContext, fileId: string): Promise<void> {
    let file = this.file(fileId);
    if (!file) return;
    const revision = this.#revisions.get(fileId);
    /** A newer copy was stored since this work began: it is queued, and this work stops writing. */
    const superseded = (): boolean => this.#revisions.get(fileId) !== revision || this.#closed;
    const collection = this.db.prepare("SELECT is_temporary FROM collections WHERE id = ?").get(file.collection_id) as
      { is_temporary: number } | undefined;
    if (!collection) return;
    const emit = (
      status: string,
      phase: string,
      progress: number,
      message: string,
      extra: Record<string, unknown> = {},
    ): void => {
      if (superseded()) return;
      file = this.file(fileId) ?? file!;
      this.#emitFile(task.id, file, status, phase, progress, message, extra);
    };
    const setFile = (fields: Partial<FileRow>): void => {
      if (superseded()) throw new Superseded();
      const keys = Object.keys(fields);
      this.db
        .prepare(`UPDATE files SET ${keys.map((k) => `${k} = ?`).join(", ")}, updated_at = ? WHERE id = ?`)
        .run(...keys.map((k) => (fields as Record<string, unknown>)[k]), this.clock.now(), fileId);
    };

    try {
      await this.#work(task, fileId, file, collection.is_temporary === 1, emit, setFile, superseded);
    } catch (err) {
      if (!(err instanceof Superseded)) throw err;
    }
  }

  async #work(
    task: TaskContext,
    fileId: string,
    file: FileRow,
    temporary: boolean,
    emit: (status: string, phase: string, progress: number, message: string, extra?: Record<string, unknown>) => void,
    setFile: (fields: Partial<FileRow>) => void,
    superseded: () => boolean,
  ): Promise<void> {
    await task.sleep(500);
    setFile({
      status: "in_progress",
      colpali_status: "in_progress",
      colpali_progress: 2,
      message: "Validating document...",
    });
    this.#setInvocationFile(fileId, "processing");
    emit("processing", "validation", 2, "Validating document...");
    await task.sleep(400);
    let pageTexts: string[];
    try {
      const disk = resolveInTree(this.fileRoot, `${collectionFolder(file.collection_id)}/${file.rel_path}`);
      pageTexts = (await extractText(file.rel_path, readFileSync(disk))).pages;
    } catch (err) {
      const message =
        err instanceof ExtractionError ? err.message : "The file could not be read on the box: upload it again";
      if (!(err instanceof ExtractionError))
        this.log(`box processing of ${file.rel_path} failed: ${err instanceof Error ? err.message : String(err)}`);
      setFile({ status: "failed", colpali_status: "failed", message });
      this.#setInvocationFile(fileId, "ERROR");
      emit("failed", "error", 0, message, { error: message });
      return;
    }
    const pages = Math.max(1, pageTexts.length);
    setFile({ colpali_progress: 10, pages, message: "Optimizing document..." });
    emit("processing", "optimization", 10, "Optimizing document...");
    await task.sleep(500);
    const stride = Math.max(1, Math.ceil(pages / 20));
    for (let step = stride; step < pages + stride; step += stride) {
      const page = Math.min(step, pages);
      const progress = Math.round(15 + (65 * page) / pages);
      const message = `Processing page ${page}/${pages}`;
      setFile({ colpali_progress: progress, message });
      emit("colpali_processing", "colpali", progress, message, { current_page: page, total_pages: pages });
      await task.sleep(250 * stride);
    }
    setFile({ colpali_progress: 85, message: "Creating embeddings..." });
    emit("processing", "embedding", 85, "Creating embeddings...");
    if (superseded()) return;
    this.search.store(fileId, file.collection_id, pageTexts);
    await task.sleep(400);
    setFile({ colpali_progress: 95, message: "Saving results..." });
    emit("processing", "saving_results", 95, "Saving results...");
    await task.sleep(300);
    const graph = temporary ? "none" : "pending";
    setFile({
      status: "completed",
      colpali_status: "completed",
      colpali_progress: 100,
      graphrag_status: graph,
      message: "Ready for search",
    });
    emit("colpali_completed", "completed", 100, "Ready for search");

    if (graph === "pending") {
      emit("graphrag_queued", "graphrag", 0, "Queued for knowledge graph extraction");
      await task.sleep(400);
      setFile({ graphrag_status: "in_progress", graphrag_progress: 5 });
      emit("graphrag_starting", "graphrag", 5, "Starting knowledge graph extraction");
      const own = buildGraph([{ name: file.rel_path, text: pageTexts.join("\n\n") }]);
      for (let step = 1; step <= 4; step++) {
        await task.sleep(600);
        const progress = 5 + step * 22;
        const entities = Math.round((own.entities.length * step) / 4);
        const relations = Math.round((own.relations.length * step) / 4);
        const message = `Entities: ${entities}, Relationships: ${relations}`;
        setFile({ graphrag_progress: progress });
        emit(step === 4 ? "graphrag_processing" : "graphrag_progress", "graphrag", progress, message);
      }
      setFile({ graphrag_status: "completed", graphrag_progress: 100, message: "Knowledge graph updated" });
      emit("graphrag_completed", "completed", 100, "Knowledge graph updated");
    }
    if (superseded()) return;
    this.#setInvocationFile(fileId, "DONE");
    emit("completed", "completed", 100, "Processing completed");
    this.#touchCollection(file.collection_id);
  }

  /** A document attached to a template generation shows its processing state on the generation page. */
  #setInvocationFile(fileId: string, status: string): void {
    this.db.prepare("UPDATE invocation_files SET status = ? WHERE file_id = ?").run(status, fileId);
  }

  #emitFile(
    taskId: string | null,
    file: FileRow,
    status: string,
    phase: string,
    progress: number,
    message: string,
    extra: Record<string, unknown>,
  ): void {
    const clientId = file.client_id ?? file.id;
    const error = (extra.error as string | undefined) ?? null;
    const temporary = this.db.prepare("SELECT is_temporary FROM collections WHERE id = ?").get(file.collection_id) as
      { is_temporary: number } | undefined;
    this.events.taskUpdate(
      {
        task_id: taskId,
        task_name: "file_processing",
        status,
        client_id: clientId,
        message,
        percentage: progress,
        currentPage: extra.current_page ?? null,
        totalPages: extra.total_pages ?? null,
        error,
        task_data: {
          client_id: clientId,
          file_id: file.id,
          file_name: file.rel_path,
          collection_id: file.collection_id,
          collection: file.collection_id,
          vector_id: file.collection_id,
          message,
          progress,
          phase,
          current_page: extra.current_page ?? null,
          total_pages: extra.total_pages ?? null,
          error,
          colpaliStatus: file.colpali_status,
          graphragStatus: file.graphrag_status,
          colpaliProgress: file.colpali_progress,
          graphragProgress: file.graphrag_progress,
          is_chat_upload: temporary?.is_temporary === 1,
        },
      },
      this.#audienceOf(file),
    );
  }

  /** A file's progress is for the collection's members and whoever uploaded it. */
  #audienceOf(file: Pick<FileRow, "collection_id" | "uploaded_by">): Audience {
    return { users: [file.uploaded_by], item: { table: "vector", id: file.collection_id } };
  }

  #setGraph(collectionId: string, status: string): void {
    this.db
      .prepare("UPDATE collections SET graph_status = ?, updated_at = ? WHERE id = ?")
      .run(status, this.clock.now(), collectionId);
  }

  #touchCollection(collectionId: string): void {
    this.db.prepare("UPDATE collections SET updated_at = ? WHERE id = ?").run(this.clock.now(), collectionId);
  }

  /** The summary of the collection's knowledge graph. */
  #summarise(collectionId: string, name: string): GraphSummary {
    const files = this.db
      .prepare("SELECT rel_path, pages FROM files WHERE collection_id = ? AND status = 'completed' ORDER BY rel_path")
      .all(collectionId) as { rel_path: string; pages: number }[];
    return summariseGraph(
      this.graph(collectionId),
      name,
      files.map((f) => ({ name: f.rel_path, pages: f.pages })),
      new Date(this.clock.now()),
    );
  }

  /** The extraction writes its result through this callback, so this module needs no knowledge of templates. */
  startTemplateExtraction(
    templateId: string,
    pages: number,
    write: (() => void | Promise<void>) | null,
    userId: string,
  ): string {
    const audience: Audience = { users: [userId], item: { table: "documentTemplate", id: templateId } };
    const { id } = this.tasks.start("template_extraction", `Template ${templateId}`, audience, async (task) => {
      const update = (status: string, message: string, percentage: number, currentPage: number): void => {
        this.events.taskUpdate(
          {
            task_id: task.id,
            task_name: "template_extraction",
            status,
            message,
            percentage,
            currentPage,
            totalPages: pages,
            task_data: {
              template_id: templateId,
              message,
              progress: percentage,
              current_page: currentPage,
              total_pages: pages,
            },
          },
          audience,
        );
      };
      try {
        await task.sleep(800);
        update("processing", "Reading documents...", 5, 0);
        for (let page = 1; page <= pages; page++) {
          await task.sleep(700);
          update("processing", `Analyzing page ${page}/${pages}`, Math.round(10 + (75 * page) / pages), page);
        }
        await task.sleep(500);
        update("processing", "Building sections...", 92, pages);
        await write?.();
        await task.sleep(300);
        update("completed", "Template extracted", 100, pages);
      } catch (err) {
        if (!task.signal.aborted)
          update("failed", err instanceof Error ? err.message : "Failed to extract template", 0, 0);
        throw err;
      }
    });
    return id;
  }
}

class Superseded extends Error {}

/**
 * Relative paths of the files below a folder, sorted; hidden entries, links and folders the
 * user may not read are skipped. `treeRel` is the folder's path relative to the tree's root.
 */
function walk(root: string, treeRel: string, readable: TreeAccess): string[] {
  const out: string[] = [];
  const visit = (dir: string, prefix: string): void => {
    let entries;
    try {
      entries = readdirSync(dir, { withFileTypes: true });
    } catch {
      return;
    }
    for (const entry of entries.sort((a, b) => a.name.localeCompare(b.name))) {
      if (entry.name.startsWith(".") || out.length >= MAX_SYNC_FILES) continue;
      const rel = prefix ? `${prefix}/${entry.name}` : entry.name;
      if (entry.isDirectory()) {
        if (readable(treeRel ? `${treeRel}/${rel}` : rel)) visit(join(dir, entry.name), rel);
      } else if (entry.isFile()) out.push(rel);
    }
  };
  visit(root, "");
  return out;
}

/**
 * A folder of the box's file tree as the user may see it: its place on disk and its path
 * relative to the tree's root, or undefined when it is missing, leaves the tree (a link
 * included) or lies in a collection the user is not a member of.
 */
function treeFolder(root: string, folder: string, readable: TreeAccess): { disk: string; rel: string } | undefined {
  try {
    const realRoot = realpathSync(root);
    const disk = realpathSync(resolveInTree(root, folder));
    if (disk !== realRoot && !disk.startsWith(realRoot + sep)) return undefined;
    if (!statSync(disk).isDirectory()) return undefined;
    const rel = relative(realRoot, disk).split(sep).join("/");
    if (rel !== "" && !readable(rel)) return undefined;
    return { disk, rel };
  } catch {
    return undefined;
  }
}

/** A user's view of the tree: the collections' folders of the collections they are a member of. */
export function collectionAccess(canRead: (collectionId: string) => boolean): TreeAccess {
  const top = COLLECTION_ROOT.slice(1);
  return (rel) => {
    const [first, collection] = rel.split("/");
    return first !== top || collection === undefined || canRead(collection);
  };
}

/** Size and file count of a folder of the box's file tree as the user may see it, or undefined when it does not exist. */
export function folderStats(
  root: string,
  folder: string,
  readable: TreeAccess,
): { size: number; file_count: number } | undefined {
  const found = treeFolder(root, folder, readable);
  if (!found) return undefined;
  const files = walk(found.disk, found.rel, readable);
  return { size: files.reduce((n, rel) => n + statSync(join(found.disk, rel)).size, 0), file_count: files.length };
}
