// Extraction of a template from documents: which files go, how they travel (inline, as data
// addresses), and the progress of the box's task, kept in local storage so that a running
// extraction is found again after a reload.

import type { TaskUpdate } from "@/core/realtime/events";

export const ACCEPTED_EXTENSIONS = [".pdf", ".docx", ".doc", ".ppt", ".pptx", ".png", ".jpg", ".jpeg"] as const;

/** Files travel inline in one request: at most this many bytes in all. */
export const MAX_INLINE_BYTES = 20 * 1024 * 1024;

/** A persisted extraction older than this is dropped on opening. */
export const EXTRACTION_KEPT_MS = 600_000;

export const EXTRACTION_TASK_NAME = "template_extraction";

export type ExtractionType = "minimal" | "standard" | "detailed";

export const EXTRACTION_TYPES: readonly { value: ExtractionType; label: string }[] = [
  { value: "minimal", label: "Minimal - Essential sections only" },
  { value: "standard", label: "Standard - Major sections" },
  { value: "detailed", label: "Detailed - All sections" },
];

export interface ExtractionProgress {
  status: string;
  message?: string;
  percentage?: number;
  currentPage?: number;
  totalPages?: number;
}

export interface PersistedExtraction {
  taskId: string;
  progress: ExtractionProgress;
  timestamp: number;
  /** The version of the section list when the extraction started, when the box counts versions. */
  version?: number;
}

export const extractionKey = (templateId: string): string => `template_extraction_${templateId}`;

const megabytes = (bytes: number): string => (bytes / (1024 * 1024)).toFixed(1).replace(/\.0$/, "");

/** Why these files cannot be sent, or null when they can. Checked before any file is read. */
export function refuseFiles(files: readonly { name: string; size: number }[]): string | null {
  const total = files.reduce((sum, f) => sum + f.size, 0);
  if (total > MAX_INLINE_BYTES)
    return `The documents are ${megabytes(total)} MB in all: at most ${megabytes(MAX_INLINE_BYTES)} MB can be sent at once. Remove some files or send them in separate extractions.`;
  return null;
}

/** Whether a file name has one of the accepted extensions. */
export function isAccepted(name: string): boolean {
  const lower = name.toLowerCase();
  return ACCEPTED_EXTENSIONS.some((ext) => lower.endsWith(ext));
}

export function persistExtraction(storage: Storage, templateId: string, entry: PersistedExtraction): void {
  try {
    storage.setItem(extractionKey(templateId), JSON.stringify(entry));
  } catch (error) {
    console.error("Could not keep the extraction's progress:", error);
  }
}

export function forgetExtraction(storage: Storage, templateId: string): void {
  storage.removeItem(extractionKey(templateId));
}

/**
 * The extraction to take up again on opening: one younger than 10 minutes whose status is neither
 * "completed" nor "failed", and whose template has not been written since it started (the end of
 * an extraction that finished while the page was closed is never reported again). Any other
 * entry, or one that cannot be read, is removed.
 */
export function restoreExtraction(
  storage: Storage,
  templateId: string,
  now: number,
  loadedVersion?: number,
): PersistedExtraction | null {
  const key = extractionKey(templateId);
  const raw = storage.getItem(key);
  if (raw === null) return null;
  try {
    const entry = JSON.parse(raw) as Partial<PersistedExtraction> | null;
    const fresh =
      entry &&
      typeof entry.taskId === "string" &&
      entry.taskId !== "" &&
      typeof entry.timestamp === "number" &&
      now - entry.timestamp < EXTRACTION_KEPT_MS &&
      entry.progress &&
      typeof entry.progress === "object" &&
      entry.progress.status !== "completed" &&
      entry.progress.status !== "failed" &&
      !(typeof entry.version === "number" && typeof loadedVersion === "number" && loadedVersion > entry.version);
    if (fresh) return entry as PersistedExtraction;
  } catch {
    // Unreadable: removed below.
  }
  storage.removeItem(key);
  return null;
}

const num = (value: unknown): number | undefined =>
  typeof value === "number" && Number.isFinite(value) ? value : undefined;

/** The progress an event of the followed task reports; null for any other event. */
export function progressOf(update: TaskUpdate | null, taskId: string | null): ExtractionProgress | null {
  if (!update || !taskId || update.task_id !== taskId || update.task_name !== EXTRACTION_TASK_NAME) return null;
  const progress: ExtractionProgress = { status: typeof update.status === "string" ? update.status : "processing" };
  if (typeof update.message === "string") progress.message = update.message;
  const percentage = num(update.percentage);
  if (percentage !== undefined) progress.percentage = percentage;
  const currentPage = num(update.currentPage);
  if (currentPage !== undefined) progress.currentPage = currentPage;
  const totalPages = num(update.totalPages);
  if (totalPages !== undefined) progress.totalPages = totalPages;
  return progress;
}

/** A file whole, as a data address (base64). */
export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () =>
      typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("Failed to process files"));
    reader.onerror = () => reject(reader.error ?? new Error("Failed to process files"));
    reader.readAsDataURL(file);
  });
}
