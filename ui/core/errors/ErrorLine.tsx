import { AlertCircle } from "lucide-react";
import { Button } from "@/components/button";
import { cn } from "@/components/utils";

/** Said when a failure carries no text of its own. */
export const READ_FAILED_TEXT = "Impossibile caricare i dati.";

export interface ErrorLineProps {
  /** The server's text, or a fixed one. */
  message: string;
  /** Tries the failed step again; without it the line has no button. */
  onRetry?: () => void;
  /** Shown on the button instead of "Riprova" while the retry runs. */
  retrying?: boolean;
  className?: string;
}

/**
 * The one line every screen shows for a read or a step that failed: the reason, and "Riprova".
 * It never stands for an empty list or for defaults.
 */
export function ErrorLine({ message, onRetry, retrying = false, className }: ErrorLineProps) {
  return (
    <div
      role="alert"
      data-slot="error-line"
      className={cn(
        "flex flex-wrap items-center gap-3 rounded-md border border-red-200 bg-red-50 px-3 py-2 text-sm text-red-800",
        className,
      )}
    >
      <AlertCircle className="size-4 shrink-0" aria-hidden="true" />
      <span data-slot="error-line-message" className="min-w-0 flex-1 break-words">
        {message}
      </span>
      {onRetry && (
        <Button type="button" variant="outline" size="sm" onClick={onRetry} disabled={retrying}>
          Riprova
        </Button>
      )}
    </div>
  );
}

/** The text a failure shows: its own message when it has one, else `fallback`. */
export function failureText(error: unknown, fallback: string = READ_FAILED_TEXT): string {
  if (error instanceof Error && error.message.trim() !== "") return error.message;
  if (typeof error === "string" && error.trim() !== "") return error;
  return fallback;
}
