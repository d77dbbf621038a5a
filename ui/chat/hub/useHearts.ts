// The heart of a card: flips at once, and the box ends holding the last pressed value.
import { useQueryClient } from "@tanstack/react-query";
import { useCallback, useEffect, useRef, useState } from "react";
import { useCallMutation } from "@/core/api/procedure";
import { chatApi } from "@/core/api/procedures/chat";
import { editorApi } from "@/core/api/procedures/editor";
import { interactionApi } from "@/core/api/procedures/interaction";
import type { Interaction } from "@/core/api/procedures/records";
import { useCallUtils } from "@/core/api/utils";
import { toast } from "@/core/shell/toast";

const REFUSED_TEXT = "Impossibile aggiornare i preferiti";

interface Pending {
  /** What the box holds, as far as this page knows. */
  confirmed: boolean;
  /** The last pressed value. */
  wanted: boolean;
  sending: boolean;
}

/**
 * Presses on one heart are sent one at a time; when a call ends and the last press differs from
 * what the box now holds, that value is sent too. A refused call shows the box's value again and
 * toasts the box's message. Until an entry has settled, its pressed value is shown over any list
 * read in between.
 */
export function useHearts(): {
  loved: (entry: Interaction) => boolean;
  press: (entry: Interaction) => void;
  /** Changes whenever a pressed value does. */
  version: number;
} {
  const utils = useCallUtils();
  // No retries of its own: the next press, or the restore after a refusal, decides what is sent.
  const setLove = useCallMutation(interactionApi.setLove, { retry: false });
  const pending = useRef(new Map<string, Pending>());
  const [version, redraw] = useState(0);
  const send = setLove.mutateAsync;

  const writeCache = useCallback(
    (id: string, value: boolean) =>
      utils.setData(interactionApi.getAll, undefined, (old) =>
        old?.map((entry) => (entry.id === id ? { ...entry, loved: value } : entry)),
      ),
    [utils],
  );

  const drain = useCallback(
    async (id: string, type: string) => {
      const state = pending.current.get(id);
      if (!state || state.sending) return;
      state.sending = true;
      let refused: unknown = null;
      while (state.wanted !== state.confirmed) {
        const value = state.wanted;
        try {
          await send({ id, loved: value, type });
          state.confirmed = value;
        } catch (error) {
          refused = error;
          break;
        }
      }
      if (refused !== null) {
        state.wanted = state.confirmed;
        writeCache(id, state.confirmed);
        toast.error((refused as Error | undefined)?.message || REFUSED_TEXT);
      }
      // The pressed value stays on screen until the list read again holds it.
      await utils.invalidate(interactionApi.getAll);
      if (pending.current.get(id) === state && state.wanted === state.confirmed) {
        pending.current.delete(id);
        redraw((n) => n + 1);
      } else {
        state.sending = false;
        void drain(id, type);
      }
    },
    [send, utils, writeCache],
  );

  const press = useCallback(
    (entry: Interaction) => {
      const state = pending.current.get(entry.id) ?? {
        confirmed: !!entry.loved,
        wanted: !!entry.loved,
        sending: false,
      };
      state.wanted = !state.wanted;
      pending.current.set(entry.id, state);
      redraw((n) => n + 1);
      // A read that started before the press would bring the old value back.
      void utils.cancel(interactionApi.getAll).then(() => {
        writeCache(entry.id, state.wanted);
        void drain(entry.id, entry.type);
      });
    },
    [drain, utils, writeCache],
  );

  const loved = useCallback((entry: Interaction) => pending.current.get(entry.id)?.wanted ?? !!entry.loved, []);
  return { loved, press, version };
}

const SOURCES = [chatApi.getLast, editorApi.getLast, chatApi.getChat].map((p) => p.queryKey().join("."));

/**
 * Keeps the list current while it is shown: whenever the recent chats or documents, or a chat's
 * record, are read anew (after a chat got its name, or a chat or document was created, renamed or
 * deleted anywhere in the application), the list is read again.
 */
export function useFollowInteractionSources(): void {
  const cache = useQueryClient();
  const utils = useCallUtils();
  useEffect(() => {
    let queued = false;
    const unsubscribe = cache.getQueryCache().subscribe((event) => {
      if (event.type !== "updated" || event.action.type !== "success") return;
      const { queryKey } = event.query as { queryKey: readonly unknown[] };
      const key = queryKey.slice(0, 2).join(".");
      if (!SOURCES.includes(key) || queued) return;
      queued = true;
      queueMicrotask(() => {
        queued = false;
        void utils.invalidate(interactionApi.getAll);
      });
    });
    return unsubscribe;
  }, [cache, utils]);
}
