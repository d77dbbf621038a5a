// While the copilot writes into the document: a note with the stop button.

import type { Editor } from "@tiptap/react";
import { Loader2Icon, SquareIcon } from "lucide-react";
import { useSyncExternalStore } from "react";

export function useGenerationsRunning(editor: Editor): number {
  const storage = editor.storage.aiWriting;
  return useSyncExternalStore(storage.subscribe, storage.running);
}

export function AIProgress({ editor }: { editor: Editor }) {
  const running = useGenerationsRunning(editor);
  if (running === 0) return null;
  return (
    <div
      role="status"
      data-slot="ai-progress"
      className="fixed bottom-6 left-1/2 z-40 flex -translate-x-1/2 items-center gap-3 rounded-full border border-violet-200 bg-white py-1.5 pr-1.5 pl-4 text-sm text-violet-700 shadow-lg"
    >
      <Loader2Icon className="size-4 animate-spin" />
      Vireo sta scrivendo...
      <button
        type="button"
        onClick={() => editor.commands.stopGeneration()}
        className="inline-flex items-center gap-1 rounded-full bg-violet-600 px-3 py-1 text-xs font-medium text-white hover:bg-violet-700"
      >
        <SquareIcon className="size-3 fill-current" /> Stop
      </button>
    </div>
  );
}
