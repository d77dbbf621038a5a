// The generation page's rules: snapshot lists to maps and back, a slot document's status, the
// explanation of a slot, section order, the progress payload and the stored name of a document.
import type { TaskUpdate } from "@/core/realtime/events";

/** A map as a list of objects, each holding its key as `id` and its value under `field`. */
export function mapToArray<K extends string, V>(map: Record<string, V>, field: K): ({ id: string } & Record<K, V>)[] {
  return Object.entries(map).map(([id, value]) => ({ id, [field]: value }) as { id: string } & Record<K, V>);
}

/** A list of records as a map from `id` to one named field; items without an id are skipped. */
export function ArrayToMap<V>(list: unknown, field: string): Record<string, V> {
  const map: Record<string, V> = {};
  if (!Array.isArray(list)) return map;
  for (const item of list) {
    if (!item || typeof item !== "object") continue;
    const record = item as Record<string, unknown>;
    if (typeof record.id !== "string" || record.id === "") continue;
    if (!(field in record)) continue;
    map[record.id] = record[field] as V;
  }
  return map;
}

/** A document attached to a snapshot, as the box lists it. */
export interface SnapshotFile {
  id: string;
  fileRef?: string | null;
  fileId?: string | null;
  vectorId?: string | null;
  file?: { name?: string | null; status?: string | null } | null;
}

/** One slot's local state: the document's name, its collection, and whether it is being attached. */
export interface SlotState {
  name: string;
  vectorId: string;
  loading: boolean;
}

/** The snapshot's documents as a slot map keyed by `fileRef` (none loading). */
export function ArrayToMapFile(files: unknown): Record<string, SlotState> {
  const map: Record<string, SlotState> = {};
  if (!Array.isArray(files)) return map;
  for (const item of files as SnapshotFile[]) {
    if (!item || typeof item.fileRef !== "string" || item.fileRef === "") continue;
    map[item.fileRef] = { name: item.file?.name ?? "", vectorId: item.vectorId ?? "", loading: false };
  }
  return map;
}

export type FileState = "complete" | "failed" | "progress";

/**
 * "DONE" and "complete" are complete, "ERROR" and "error" failed. A record without a status has
 * just been made and not yet been processed: it is in progress, not failed.
 */
export function fileState(status: string | null | undefined): FileState {
  if (status === "DONE" || status === "complete") return "complete";
  if (status === "ERROR" || status === "error") return "failed";
  return "progress";
}

/** Whole percent of `current` of `total`, within 0..100; none unless both are known and total is positive. */
export function percentage(current: unknown, total: unknown): number | null {
  if (typeof current !== "number" || typeof total !== "number") return null;
  if (!Number.isFinite(current) || !Number.isFinite(total) || total <= 0) return null;
  return Math.min(100, Math.max(0, Math.round((current / total) * 100)));
}

/** The plain text of a slot's explanation: a text as is, a list of rich-text nodes as the text of its leaves. */
export function explanationText(desc: unknown): string {
  if (typeof desc === "string") return desc;
  const leaves = (node: unknown): string[] => {
    if (Array.isArray(node)) return node.flatMap(leaves);
    if (!node || typeof node !== "object") return [];
    const record = node as { text?: unknown; children?: unknown; content?: unknown };
    if (typeof record.text === "string") return [record.text];
    return [...leaves(record.children), ...leaves(record.content)];
  };
  return Array.isArray(desc) ? leaves(desc).join("") : "";
}

const timeOf = (time: unknown): number => {
  if (time instanceof Date) return time.getTime();
  if (typeof time === "number") return time;
  if (typeof time === "string") {
    const parsed = Date.parse(time);
    if (!Number.isNaN(parsed)) return parsed;
    const number = Number(time);
    return Number.isFinite(number) ? number : 0;
  }
  return 0;
};

/** Items ordered by `time` ascending (a missing time counts as 0), keeping the given order for ties. */
export function byTime<T extends { time?: unknown }>(list: readonly T[]): T[] {
  return [...list].sort((a, b) => timeOf(a.time) - timeOf(b.time));
}

/** The guidelines section first, then the content sections by time. */
export function orderedSections<T extends { top?: boolean | null; time?: unknown }>(list: readonly T[]): T[] {
  return [...list.filter((s) => s.top), ...byTime(list.filter((s) => !s.top))];
}

/** The snapshot's name, or "New " and the guidelines section's title for a snapshot without one. */
export function initialName(
  snapshotName: string | null | undefined,
  sections: readonly { top?: boolean | null; name?: string | null }[],
): string {
  if (snapshotName) return snapshotName;
  return `New ${sections.find((s) => s.top)?.name ?? ""}`;
}

/** A "task_update" payload, sent as JSON text or as an object; none when it is neither. */
export function readTaskUpdate(payload: unknown): TaskUpdate | null {
  let value = payload;
  if (typeof payload === "string") {
    try {
      value = JSON.parse(payload);
    } catch {
      console.error("Unreadable task update:", payload.slice(0, 200));
      return null;
    }
  }
  if (!value || typeof value !== "object" || Array.isArray(value)) return null;
  return value;
}

/**
 * The name part of a document's storage key: the file's base name with every path separator and
 * control character replaced, so the key stays under the "pdfs/" folder whatever the file is called.
 */
export function storedFileName(fileName: string): string {
  const base = fileName.replace(/[\\/]/g, "_");
  let cleaned = "";
  for (const c of base) cleaned += c.charCodeAt(0) < 0x20 || c === "\u007f" ? "_" : c;
  cleaned = cleaned.replace(/\.{2,}/g, "_").trim();
  return cleaned === "" || cleaned === "." ? "file" : cleaned.slice(0, 200);
}

/** The storage name of a slot document: collection id, file id and the cleaned file name. */
export function storageName(vectorId: string, fileId: string, fileName: string): string {
  return `${vectorId}-${fileId}-${storedFileName(fileName)}`;
}
