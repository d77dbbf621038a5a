import { rmSync } from "node:fs";
import type { BoxServices } from "./services.js";
import { collectionFolder, resolveInTree } from "./files.js";
import type { FileRow } from "./processing.js";

export interface CollectionRow {
  id: string;
  name: string;
  desc: string;
  bio: string;
  image: string | null;
  top_k: number;
  folder: string;
  embedding: string;
  strategy: string;
  resume: string;
  sst: number;
  intent: number;
  is_temporary: number;
  created_by: string;
  graph_status: string;
  graph_summary: string | null;
  created_at: number;
  updated_at: number;
}

export interface NewCollection {
  name: string;
  desc?: string;
  bio?: string;
  strategy?: string;
  resume?: string;
  embedding?: string;
  sst?: boolean;
  intent?: boolean;
  isTemporary?: boolean;
}

/** A picture reference: a storage key is turned into a read address; a full address is kept as it is. */
export function pictureLink(s: BoxServices, image: string | null): string | null {
  if (!image) return null;
  if (/^https?:\/\//.test(image)) return image;
  try {
    return s.storage.readAddress(image) ?? null;
  } catch {
    return null;
  }
}

export function toCollection(s: BoxServices, row: CollectionRow): Record<string, unknown> {
  return {
    id: row.id,
    userId: row.created_by,
    name: row.name,
    desc: row.desc,
    bio: row.bio,
    image: row.image,
    imageLink: pictureLink(s, row.image),
    topK: row.top_k,
    folder: row.folder,
    embedding: row.embedding,
    strategy: row.strategy,
    resume: row.resume,
    sst: row.sst === 1,
    intent: row.intent === 1,
    isTemporary: row.is_temporary === 1,
    createdAt: new Date(row.created_at),
    updatedAt: new Date(row.updated_at),
  };
}

export function getCollection(s: BoxServices, id: string): CollectionRow | undefined {
  return s.db.prepare("SELECT * FROM collections WHERE id = ?").get(id) as CollectionRow | undefined;
}

export function createCollection(s: BoxServices, userId: string, c: NewCollection): CollectionRow {
  const id = s.ids.next();
  const now = s.clock.now();
  s.db.transaction(() => {
    s.db
      .prepare(
        `INSERT INTO collections (id, name, desc, bio, strategy, resume, embedding, sst, intent, is_temporary, created_by, created_at, updated_at)
         VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)`,
      )
      .run(
        id,
        c.name,
        c.desc ?? "",
        c.bio ?? "",
        c.strategy ?? "DOCUMENT",
        c.resume ?? "NONE",
        c.embedding ?? "V3B",
        c.sst === false ? 0 : 1,
        c.intent ? 1 : 0,
        c.isTemporary ? 1 : 0,
        userId,
        now,
        now,
      );
    s.permissions.grantOwner("vector", id, userId, now);
  })();
  return getCollection(s, id)!;
}

export function deleteCollection(s: BoxServices, id: string): void {
  s.db.transaction(() => {
    s.db.prepare("DELETE FROM collections WHERE id = ?").run(id);
    s.permissions.dropItem("vector", id);
  })();
  rmSync(resolveInTree(s.fileRoot, collectionFolder(id)), { recursive: true, force: true });
}

export interface ListingEntry {
  id: string;
  name: string;
  absolutePath: string;
  sizeMB: number;
  isDir: boolean;
  fileCount: number;
  status: string;
  colpaliStatus: string;
  colpaliProgress: number;
  graphragStatus: string;
  graphragProgress: number;
  parentSegments: string[];
  client_id: string | null;
  /** What the box last said of the file: why it failed, or the step it is at. */
  message: string | null;
  createdAt: Date;
  updatedAt: Date;
}

const MB = 1024 * 1024;
const round = (n: number): number => Math.round(n * 10_000) / 10_000;

/** The status of a folder: its worst file wins (failed, then running, then waiting). */
function aggregate(values: string[], idle: string): string {
  for (const status of ["failed", "in_progress", "pending"]) if (values.includes(status)) return status;
  if (values.length > 0 && values.every((v) => v === idle)) return idle;
  return values.includes("completed") ? "completed" : idle;
}

/** The entries directly inside `sub` (a folder relative to the collection root; "" is the root). */
export function listFolder(collectionId: string, files: FileRow[], sub: string): ListingEntry[] {
  const root = collectionFolder(collectionId);
  const prefix = sub ? `${sub}/` : "";
  const parentSegments = sub ? sub.split("/") : [];
  const folders = new Map<string, FileRow[]>();
  const direct: FileRow[] = [];
  for (const f of files) {
    if (!f.rel_path.startsWith(prefix)) continue;
    const rest = f.rel_path.slice(prefix.length);
    const slash = rest.indexOf("/");
    if (slash < 0) direct.push(f);
    else {
      const name = rest.slice(0, slash);
      folders.set(name, [...(folders.get(name) ?? []), f]);
    }
  }
  const dirEntries = [...folders.entries()]
    .sort(([a], [b]) => a.localeCompare(b))
    .map(([name, inside]): ListingEntry => {
      const path = `${root}/${prefix}${name}`;
      return {
        id: `dir:${collectionId}:${prefix}${name}`,
        name,
        absolutePath: path,
        sizeMB: round(inside.reduce((n, f) => n + f.size_bytes, 0) / MB),
        isDir: true,
        fileCount: inside.length,
        status: aggregate(
          inside.map((f) => f.status),
          "completed",
        ),
        colpaliStatus: aggregate(
          inside.map((f) => f.colpali_status),
          "completed",
        ),
        colpaliProgress: Math.round(inside.reduce((n, f) => n + f.colpali_progress, 0) / inside.length),
        graphragStatus: aggregate(
          inside.map((f) => f.graphrag_status),
          "none",
        ),
        graphragProgress: Math.round(inside.reduce((n, f) => n + f.graphrag_progress, 0) / inside.length),
        parentSegments,
        client_id: null,
        message: null,
        createdAt: new Date(Math.min(...inside.map((f) => f.created_at))),
        updatedAt: new Date(Math.max(...inside.map((f) => f.updated_at))),
      };
    });
  const fileEntries = direct
    .sort((a, b) => a.rel_path.localeCompare(b.rel_path))
    .map((f): ListingEntry => ({
      id: f.id,
      name: f.rel_path.slice(prefix.length),
      absolutePath: `${root}/${f.rel_path}`,
      sizeMB: round(f.size_bytes / MB),
      isDir: false,
      fileCount: 0,
      status: f.status,
      colpaliStatus: f.colpali_status,
      colpaliProgress: f.colpali_progress,
      graphragStatus: f.graphrag_status,
      graphragProgress: f.graphrag_progress,
      parentSegments,
      client_id: f.client_id ?? f.id,
      message: f.message,
      createdAt: new Date(f.created_at),
      updatedAt: new Date(f.updated_at),
    }));
  return [...dirEntries, ...fileEntries];
}

export function collectionStats(files: FileRow[]): Record<string, number> {
  const count = (status: string): number => files.filter((f) => f.status === status).length;
  return {
    fileInTotal: files.length,
    fileCompleted: count("completed"),
    fileError: count("failed"),
    filePending: count("pending"),
    fileProcessing: count("in_progress"),
  };
}
