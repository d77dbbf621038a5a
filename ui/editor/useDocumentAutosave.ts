// The page's autosave: the controller bound to `editor.update` for one document, its state for
// the indicator, and the saves made when the page or the window goes away.

import { useCallback, useEffect, useRef, useState } from "react";
import { useEditorUpdate } from "@/core/api/procedures/editor";
import { saveOnLeave } from "@/core/shell/save-on-leave";
import { toast } from "@/core/shell/toast";
import { Autosave, INITIAL_SAVE_STATE, type SaveState } from "./autosave";

export interface DocumentAutosave {
  state: SaveState;
  change: (html: string) => void;
  retry: () => void;
}

export function useDocumentAutosave(editorId: string): DocumentAutosave {
  const update = useEditorUpdate({ retry: false });
  const mutate = useRef(update.mutateAsync);
  mutate.current = update.mutateAsync;
  const [state, setState] = useState<SaveState>(INITIAL_SAVE_STATE);
  const [autosave] = useState(
    () =>
      new Autosave({
        save: (data) => mutate.current({ id: editorId, data }),
        onState: setState,
      }),
  );

  useEffect(() => {
    autosave.setLoaded(true);
    const stopWatching = saveOnLeave(autosave);
    return () => {
      stopWatching();
      // Leaving the page: what is not saved yet is saved now; if that fails the user can retry.
      if (autosave.unsaved) {
        const retry = (): void =>
          void autosave.flush().then((saved) => {
            if (!saved)
              toast.error("Il documento non è stato salvato", {
                id: `editor-unsaved-${editorId}`,
                description: autosave.state.error ?? undefined,
                duration: Infinity,
                action: { label: "Riprova", onClick: retry },
              });
            else toast.success("Documento salvato", { id: `editor-unsaved-${editorId}` });
          });
        retry();
      }
      autosave.dispose();
    };
  }, [autosave, editorId]);

  const change = useCallback((html: string) => autosave.change(html), [autosave]);
  const retry = useCallback(() => void autosave.retry(), [autosave]);
  return { state, change, retry };
}
