// Pieces every tool view uses: the progress line, captions, a collapsible section, the chat the
// views belong to, and the boundary that keeps a failing view from taking the message with it.

import { ChevronDownIcon } from "lucide-react";
import { Component, createContext, useContext, useState, type ErrorInfo, type ReactNode } from "react";
import { cn } from "@/components/utils";
import { asText } from "./tool-rules";

/** The chat whose messages are shown; the document-writing view needs it. */
export const ToolChatContext = createContext<string | undefined>(undefined);

export function useToolChatId(): string | undefined {
  return useContext(ToolChatContext);
}

/** One line of muted text that fades in after a second. */
export function MagicMessage({ children }: { children: ReactNode }) {
  return (
    <div data-slot="magic-message" className="tool-magic-message text-sm text-gray-500">
      {children}
    </div>
  );
}

export function Caption({ children }: { children: ReactNode }) {
  return (
    <div data-slot="tool-caption" className="text-xs text-gray-500">
      {children}
    </div>
  );
}

/** A section closed at first; its header opens and closes it. */
export function Collapsible({ header, children }: { header: ReactNode; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  return (
    <div data-slot="tool-collapsible" data-open={open} className="rounded-lg border border-gray-200 bg-white">
      <button
        type="button"
        aria-expanded={open}
        onClick={() => setOpen((o) => !o)}
        className="flex w-full items-center justify-between gap-2 px-3 py-2 text-left text-sm font-medium text-gray-800 hover:bg-gray-50"
      >
        <span className="min-w-0 truncate">{header}</span>
        <ChevronDownIcon className={cn("size-4 shrink-0 transition-transform", open && "rotate-180")} aria-hidden />
      </button>
      {open && <div className="flex flex-col gap-2 border-t border-gray-200 px-3 py-2">{children}</div>}
    </div>
  );
}

/** What a view shows for a result it cannot read: the raw value, shortened, never nothing. */
export function UnreadableResult({ label, value }: { label: string; value: unknown }) {
  const text = asText(value, 500);
  return (
    <div data-slot="tool-unreadable" className="flex flex-col gap-1 text-xs text-gray-600">
      <span className="text-amber-700">{label}</span>
      {text !== "" && (
        <pre className="max-h-32 overflow-auto rounded bg-gray-50 p-2 break-words whitespace-pre-wrap">{text}</pre>
      )}
    </div>
  );
}

interface BoundaryProps {
  toolName: string;
  children: ReactNode;
}

/** Last resort: a view that throws shows a line naming the tool instead of failing the page. */
export class ToolErrorBoundary extends Component<BoundaryProps, { failed: boolean }> {
  state = { failed: false };

  static getDerivedStateFromError(): { failed: boolean } {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo): void {
    console.error(`Tool view of ${this.props.toolName} failed:`, error, info.componentStack);
  }

  render() {
    if (this.state.failed)
      return (
        <div data-slot="tool-view-failed" className="text-xs text-gray-500">
          Risultato dello strumento {this.props.toolName} non leggibile
        </div>
      );
    return this.props.children;
  }
}
