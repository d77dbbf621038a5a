// The folder check of the collection settings: what the box says of a path, as the line under
// the field.

import type { FolderCheck } from "@/core/api/procedures/vector";

const GB = 1_000_000_000;
const MB = 1_000_000;
const KB = 1_000;

/** A folder's size in the largest unit it reaches, rounded to a whole number: "2GB", "300MB", "4KB". */
export function folderSize(bytes: number): string {
  if (bytes >= GB) return `${Math.round(bytes / GB)}GB`;
  if (bytes >= MB) return `${Math.round(bytes / MB)}MB`;
  return `${Math.max(1, Math.round(bytes / KB))}KB`;
}

export interface FolderCheckOutcome {
  found: boolean;
  message: string;
}

/** The message for the check of `path`: found only when the box reports a size above 0 for it. */
export function folderCheckOutcome(result: FolderCheck | null | undefined, path: string): FolderCheckOutcome {
  const entry = result?.[path];
  const size = typeof entry?.size === "number" && Number.isFinite(entry.size) ? entry.size : 0;
  if (size <= 0) return { found: false, message: "Folder not found" };
  const count = typeof entry?.file_count === "number" ? entry.file_count : 0;
  return { found: true, message: `Folder found of ${folderSize(size)} with ${count} files` };
}
