// The record of the one chat whose reply is being generated, app-wide, so that leaving a chat for
// another can cancel the reply in progress.

import { createContext, useCallback, useContext, useMemo, useRef, useState, type ReactNode } from "react";

export interface GenerationState {
  chatId: string;
  isGenerating: true;
  /** The cancel handle, or null. */
  controller: AbortController | null;
}

export interface ActiveGeneration {
  activeChatId: string | null;
  activeAbortController: AbortController | null;
  /** With a chat id, records its generation; with none, removes the active chat's entry. */
  setActiveGeneration: (chatId: string | null, controller: AbortController | null) => void;
  /** Cancels the registered handle, if any, and clears the record. */
  abortActiveGeneration: () => void;
  isGeneratingForChat: (chatId: string) => boolean;
  generationStates: ReadonlyMap<string, GenerationState>;
}

interface Record_ {
  activeChatId: string | null;
  activeAbortController: AbortController | null;
  generationStates: ReadonlyMap<string, GenerationState>;
}

const empty: Record_ = { activeChatId: null, activeAbortController: null, generationStates: new Map() };

const ActiveGenerationContext = createContext<ActiveGeneration | null>(null);

export function ActiveGenerationProvider({ children }: { children: ReactNode }) {
  const [record, setRecord] = useState<Record_>(empty);
  // Operations read the newest record, also when called from a reply that outlived its view.
  const current = useRef(record);

  const commit = useCallback((next: Record_) => {
    current.current = next;
    setRecord(next);
  }, []);

  const setActiveGeneration = useCallback(
    (chatId: string | null, controller: AbortController | null) => {
      const { activeChatId, generationStates } = current.current;
      const states = new Map(generationStates);
      if (chatId !== null) states.set(chatId, { chatId, isGenerating: true, controller });
      else if (activeChatId !== null) states.delete(activeChatId);
      commit({ activeChatId: chatId, activeAbortController: controller, generationStates: states });
    },
    [commit],
  );

  const abortActiveGeneration = useCallback(() => {
    const { activeChatId, activeAbortController, generationStates } = current.current;
    if (activeAbortController) {
      console.log(`Aborting generation for chat ${activeChatId}`);
      activeAbortController.abort();
    }
    const states = new Map(generationStates);
    if (activeChatId !== null) states.delete(activeChatId);
    commit({ activeChatId: null, activeAbortController: null, generationStates: states });
  }, [commit]);

  const isGeneratingForChat = useCallback(
    (chatId: string) => record.generationStates.get(chatId)?.isGenerating ?? false,
    [record.generationStates],
  );

  const value = useMemo<ActiveGeneration>(
    () => ({
      activeChatId: record.activeChatId,
      activeAbortController: record.activeAbortController,
      setActiveGeneration,
      abortActiveGeneration,
      isGeneratingForChat,
      generationStates: record.generationStates,
    }),
    [record, setActiveGeneration, abortActiveGeneration, isGeneratingForChat],
  );

  return <ActiveGenerationContext.Provider value={value}>{children}</ActiveGenerationContext.Provider>;
}

export function useActiveGeneration(): ActiveGeneration {
  const value = useContext(ActiveGenerationContext);
  if (!value) throw new Error("useActiveGeneration must be used within ActiveGenerationProvider");
  return value;
}
