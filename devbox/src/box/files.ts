import { isAbsolute, join, normalize, relative, sep } from "node:path";

/** The box keeps each collection's files under this folder of its file tree. */
export const COLLECTION_ROOT = "/dataai";

export class PathError extends Error {}

/** Checks a path relative to a collection ("docs/2024/offer.pdf"): plain segments only. */
export function cleanRelativePath(path: string): string {
  const segments = path
    .replace(/\\/g, "/")
    .split("/")
    .filter((s) => s !== "" && s !== ".");
  // eslint-disable-next-line no-control-regex
  if (segments.length === 0 || segments.some((s) => s === ".." || s.length > 255 || /[\u0000-\u001f]/.test(s))) {
    throw new PathError(`Not a valid file path: ${JSON.stringify(path)}`);
  }
  return segments.join("/");
}

/** Maps a path of the box's file tree ("/dataai/x/a.pdf") to the disk, refusing anything outside the tree. */
export function resolveInTree(root: string, treePath: string): string {
  const full = normalize(join(root, treePath));
  const rel = relative(root, full);
  if (rel.startsWith("..") || isAbsolute(rel) || rel.split(sep).includes(".."))
    throw new PathError("The path leaves the box's file tree");
  return full;
}

export function collectionFolder(collectionId: string): string {
  return `${COLLECTION_ROOT}/${collectionId}`;
}

const CONTENT_TYPES: Record<string, string> = {
  pdf: "application/pdf",
  doc: "application/msword",
  docx: "application/vnd.openxmlformats-officedocument.wordprocessingml.document",
  xls: "application/vnd.ms-excel",
  xlsx: "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
  ppt: "application/vnd.ms-powerpoint",
  pptx: "application/vnd.openxmlformats-officedocument.presentationml.presentation",
  txt: "text/plain",
  md: "text/markdown",
  csv: "text/csv",
  png: "image/png",
  jpg: "image/jpeg",
  jpeg: "image/jpeg",
};

export function contentTypeOf(name: string): string {
  const ext = name.includes(".") ? name.slice(name.lastIndexOf(".") + 1).toLowerCase() : "";
  return CONTENT_TYPES[ext] ?? "application/octet-stream";
}

/** A rough page count, so progress reads "page 3/12" like the real indexer's. */
export function estimatePages(name: string, size: number): number {
  const type = contentTypeOf(name);
  if (type.startsWith("image/")) return 1;
  return Math.max(1, Math.min(60, Math.round(size / 40_000)));
}
