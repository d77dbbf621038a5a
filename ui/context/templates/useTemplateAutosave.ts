// The template page's autosave: the controller bound to `docTemplate.save` for one template, its
// state for the header, and the saves made when the page or the window goes away.

import { useEffect, useState } from "react";
import { useCallClient } from "@/core/api/call-context";
import { docTemplateApi } from "@/core/api/procedures/doc-template";
import { useCallUtils } from "@/core/api/utils";
import { saveOnLeave } from "@/core/shell/save-on-leave";
import { toast } from "@/core/shell/toast";
import type { Section } from "./sections";
import { INITIAL_TEMPLATE_SAVE_STATE, TemplateAutosave, type TemplateSaveState } from "./template-autosave";

/** A save refused because the template has a newer version than the one it builds on. */
export function isVersionConflict(error: unknown): boolean {
  if (!(error instanceof Error)) return false;
  const data = (error as { data?: { code?: unknown } | null }).data;
  return data?.code === "PRECONDITION_FAILED";
}

export function useTemplateAutosave(
  templateId: string,
  onConflict: (refused: Section[]) => void,
): { autosave: TemplateAutosave<Section[]>; state: TemplateSaveState } {
  const client = useCallClient();
  const utils = useCallUtils();
  const [state, setState] = useState<TemplateSaveState>(INITIAL_TEMPLATE_SAVE_STATE);
  const [conflictHandler] = useState(() => ({ current: onConflict }));
  conflictHandler.current = onConflict;
  const [autosave] = useState(
    () =>
      new TemplateAutosave<Section[]>({
        save: (data, version) =>
          docTemplateApi.save.call(client, { id: templateId, data, ...(version !== undefined ? { version } : {}) }),
        onState: setState,
        isConflict: isVersionConflict,
        onConflict: (refused) => conflictHandler.current(refused),
        onSaved: () => void utils.invalidate(docTemplateApi.get, templateId),
      }),
  );

  useEffect(() => {
    autosave.attach();
    const stopWatching = saveOnLeave(autosave);
    return () => {
      stopWatching();
      // Leaving the page within the quiet second: what is not saved yet is saved now.
      if (autosave.unsaved) {
        const id = `template-unsaved-${templateId}`;
        let failed = false;
        const attempt = (): void =>
          void autosave.flush().then((saved) => {
            if (saved) {
              if (failed) toast.success("Template saved", { id });
              return;
            }
            failed = true;
            toast.error("The template was not saved", {
              id,
              description: autosave.state.error ?? undefined,
              duration: Infinity,
              action: { label: "Retry", onClick: attempt },
            });
          });
        attempt();
      }
      autosave.dispose();
    };
  }, [autosave, templateId]);

  return { autosave, state };
}
