// The save state beside the document's name; after a failed save it is the retry button.

import { AlertCircleIcon, CheckIcon, Loader2Icon, SaveIcon } from "lucide-react";
import type { SaveStatus } from "./autosave";

export const SAVE_ERROR_FALLBACK = "Errore nel salvataggio - clicca per riprovare";

export interface SaveStatusIndicatorProps {
  status: SaveStatus;
  lastSavedAt: number | null;
  error: string | null;
  onManualSave: () => void;
}

export function saveStatusText(status: SaveStatus, error: string | null): string {
  switch (status) {
    case "idle":
      return "Pronto";
    case "saving":
      return "Salvando...";
    case "saved":
      return "Salvato";
    case "error":
      return error || SAVE_ERROR_FALLBACK;
  }
}

export function SaveStatusIndicator({ status, lastSavedAt, error, onManualSave }: SaveStatusIndicatorProps) {
  const text = saveStatusText(status, error);
  const common = "inline-flex items-center gap-1.5 rounded-md px-2 py-1 text-xs";
  if (status === "error") {
    return (
      <button
        type="button"
        data-slot="save-status"
        data-status={status}
        title={text}
        onClick={onManualSave}
        className={`${common} bg-red-50 text-red-600 hover:bg-red-100`}
      >
        <AlertCircleIcon className="size-4" />
        <span className="max-w-64 truncate">Non salvato: {error || "riprova"}</span>
      </button>
    );
  }
  return (
    <span
      data-slot="save-status"
      data-status={status}
      title={text}
      data-saved-at={lastSavedAt ?? undefined}
      role="status"
      className={`${common} ${status === "saved" ? "text-green-600" : "text-gray-400"}`}
    >
      {status === "saving" ? (
        <Loader2Icon className="size-4 animate-spin" />
      ) : status === "saved" ? (
        <CheckIcon className="size-4" />
      ) : (
        <SaveIcon className="size-4" />
      )}
      <span className="sr-only">{text}</span>
    </span>
  );
}
