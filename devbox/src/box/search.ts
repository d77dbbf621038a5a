import MiniSearch from "minisearch";
import type { Db } from "../db.js";

export interface Chunk {
  id: number;
  fileId: string;
  relPath: string;
  page: number;
  text: string;
}

export interface Hit extends Chunk {
  score: number;
}

interface Built {
  stamp: string;
  index: MiniSearch<Chunk>;
}

const CHUNK_CHARS = 700;

/** Cuts a page into passages of a few sentences, the unit that a search returns. */
export function chunkPage(text: string): string[] {
  const sentences = text
    .replace(/\s+/g, " ")
    .trim()
    .split(/(?<=[.!?;:])\s+/);
  const chunks: string[] = [];
  let current = "";
  for (const sentence of sentences) {
    if (current && current.length + sentence.length + 1 > CHUNK_CHARS) {
      chunks.push(current);
      current = "";
    }
    current = current ? `${current} ${sentence}` : sentence;
  }
  if (current.trim()) chunks.push(current);
  return chunks;
}

/**
 * Full-text search over the text extracted from each collection's files. The
 * passages live in the database; each collection's index is built in memory on
 * first use and rebuilt when its passages change.
 */
export class SearchIndex {
  readonly #built = new Map<string, Built>();

  constructor(private readonly db: Db) {}

  /** Replaces the passages of one file. */
  store(fileId: string, collectionId: string, pages: readonly string[]): number {
    const insert = this.db.prepare(
      "INSERT INTO file_chunks (file_id, collection_id, position, page, text) VALUES (?, ?, ?, ?, ?)",
    );
    let position = 0;
    this.db.transaction(() => {
      this.db.prepare("DELETE FROM file_chunks WHERE file_id = ?").run(fileId);
      pages.forEach((page, i) => {
        for (const chunk of chunkPage(page)) insert.run(fileId, collectionId, position++, i + 1, chunk);
      });
    })();
    return position;
  }

  forget(fileId: string): void {
    this.db.prepare("DELETE FROM file_chunks WHERE file_id = ?").run(fileId);
  }

  search(collectionId: string, query: string, limit: number): Hit[] {
    const index = this.#index(collectionId);
    const options = {
      prefix: (term: string) => term.length > 3,
      fuzzy: (term: string) => (term.length > 5 ? 0.2 : false),
      combineWith: "OR" as const,
    };
    return index
      .search(query, options)
      .slice(0, limit)
      .map((r) => ({
        id: r.id as number,
        fileId: r.fileId as string,
        relPath: r.relPath as string,
        page: r.page as number,
        text: r.text as string,
        score: r.score,
      }));
  }

  #index(collectionId: string): MiniSearch<Chunk> {
    const { n, last } = this.db
      .prepare("SELECT count(*) AS n, coalesce(max(rowid), 0) AS last FROM file_chunks WHERE collection_id = ?")
      .get(collectionId) as { n: number; last: number };
    const stamp = `${n}:${last}`;
    const cached = this.#built.get(collectionId);
    if (cached?.stamp === stamp) return cached.index;
    const rows = this.db
      .prepare(
        `SELECT c.rowid AS id, c.file_id AS fileId, f.rel_path AS relPath, c.page, c.text FROM file_chunks c
         JOIN files f ON f.id = c.file_id WHERE c.collection_id = ? ORDER BY c.rowid`,
      )
      .all(collectionId) as Chunk[];
    const index = new MiniSearch<Chunk>({
      fields: ["text", "relPath"],
      storeFields: ["fileId", "relPath", "page", "text"],
      processTerm: (term) => term.toLowerCase().normalize("NFD").replace(/\p{M}/gu, ""),
    });
    index.addAll(rows);
    this.#built.set(collectionId, { stamp, index });
    return index;
  }
}
