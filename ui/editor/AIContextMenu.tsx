// The AI menu of a right-click on selected text: raised by the editor as the window event
// "ai-context-menu" with the pointer position.

import type { Editor } from "@tiptap/react";
import { SparklesIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { CONTEXT_PRESETS } from "./ai-menu";

export const AI_CONTEXT_MENU_EVENT = "ai-context-menu";

export interface AIContextMenuDetail {
  x: number;
  y: number;
  text: string;
}

/** Kept at least 220 px from the right edge and 300 px from the bottom edge of the window. */
export function menuPosition(x: number, y: number, width: number, height: number): { left: number; top: number } {
  return { left: Math.max(0, Math.min(x, width - 220)), top: Math.max(0, Math.min(y, height - 300)) };
}

export function AIContextMenu({ editor }: { editor: Editor }) {
  const [at, setAt] = useState<{ left: number; top: number } | null>(null);
  const menu = useRef<HTMLDivElement>(null);

  useEffect(() => {
    const open = (event: Event) => {
      const { x, y } = (event as CustomEvent<AIContextMenuDetail>).detail;
      setAt(menuPosition(x, y, window.innerWidth, window.innerHeight));
    };
    window.addEventListener(AI_CONTEXT_MENU_EVENT, open);
    return () => window.removeEventListener(AI_CONTEXT_MENU_EVENT, open);
  }, []);

  useEffect(() => {
    if (!at) return;
    const close = (event: MouseEvent) => {
      if (!menu.current?.contains(event.target as Node)) setAt(null);
    };
    const escape = (event: KeyboardEvent) => event.key === "Escape" && setAt(null);
    document.addEventListener("mousedown", close);
    document.addEventListener("keydown", escape);
    return () => {
      document.removeEventListener("mousedown", close);
      document.removeEventListener("keydown", escape);
    };
  }, [at]);

  if (!at) return null;
  return (
    <div
      ref={menu}
      role="menu"
      aria-label="AI Assistant"
      data-slot="ai-context-menu"
      className="fixed z-50 w-52 rounded-md border bg-white p-1 text-sm shadow-lg"
      style={at}
    >
      <div className="flex items-center gap-1.5 px-2 py-1.5 text-xs font-semibold text-violet-700">
        <SparklesIcon className="size-3.5" /> AI Assistant
      </div>
      {CONTEXT_PRESETS.map((entry, i) =>
        entry === "separator" ? (
          <div key={`s${i}`} role="separator" className="-mx-1 my-1 h-px bg-gray-100" />
        ) : (
          <button
            key={entry.label}
            type="button"
            role="menuitem"
            className="block w-full rounded px-2 py-1.5 text-left hover:bg-gray-100"
            onClick={() => {
              setAt(null);
              entry.run(editor);
            }}
          >
            {entry.label}
          </button>
        ),
      )}
    </div>
  );
}
