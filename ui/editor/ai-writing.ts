// AI writing help as editor commands: the selection (or the cursor) gets the placeholder "•••",
// the copilot's answer streams in at that place piece by piece, and a stop or a failure leaves
// the document as it was plus whatever arrived. Positions follow the user's own edits during a
// generation, so pieces keep landing right after the text inserted so far.

import { Extension, type Editor } from "@tiptap/core";
import type { Slice } from "@tiptap/pm/model";
import type { Transaction } from "@tiptap/pm/state";
import { copilotPrompt, streamCopilot } from "./copilot";

export const AI_PLACEHOLDER = "•••";

export const PRESET_PROMPTS = {
  improveText: "Improve this text, make it clearer and more professional",
  fixSpelling: "Fix spelling and grammar errors in this text",
  makeShorter: "Make this text shorter while keeping the main points",
  makeLonger: "Expand this text with more details and examples",
  simplify: "Simplify this text to make it easier to understand",
} as const;

export type Tone = "professional" | "casual" | "friendly";

export const tonePrompt = (tone: string): string => `Change the tone of this text to be more ${tone}`;

export interface AIWritingOptions {
  /** The box address at the moment a generation starts. */
  getBoxAddress: () => string;
  send?: typeof fetch;
}

export interface AIWritingStorage {
  /** How many generations are under way. */
  running: () => number;
  stop: () => void;
  subscribe: (listener: () => void) => () => void;
}

interface RunningGenerations extends AIWritingStorage {
  add: (controller: AbortController) => void;
  remove: (controller: AbortController) => void;
}

declare module "@tiptap/core" {
  interface Commands<ReturnType> {
    aiWriting: {
      generateContent: (prompt: string) => ReturnType;
      improveText: () => ReturnType;
      fixSpelling: () => ReturnType;
      makeShorter: () => ReturnType;
      makeLonger: () => ReturnType;
      simplify: () => ReturnType;
      changeTone: (tone: string) => ReturnType;
      stopGeneration: () => ReturnType;
    };
  }
  interface Storage {
    aiWriting: AIWritingStorage;
  }
}

/** Where the first occurrence of the placeholder starts, or -1. */
function findPlaceholder(editor: Editor): number {
  let found = -1;
  editor.state.doc.descendants((node, pos) => {
    if (found >= 0) return false;
    if (!node.isText) return true;
    const at = node.text!.indexOf(AI_PLACEHOLDER);
    if (at >= 0) found = pos + at;
    return false;
  });
  return found;
}

/** One generation: the placeholder's place until the first piece, then the end of the text inserted. */
class Generation {
  readonly controller = new AbortController();
  #from: number;
  #to: number;
  #pieces = 0;
  #own = false;

  constructor(
    private readonly editor: Editor,
    from: number,
    private readonly original: Slice,
  ) {
    this.#from = from;
    this.#to = from + AI_PLACEHOLDER.length;
  }

  /** Keeps the places right across edits made by anyone else. */
  readonly follow = ({ transaction }: { transaction: Transaction }) => {
    if (this.#own || !transaction.docChanged) return;
    this.#from = transaction.mapping.map(this.#from, this.#pieces === 0 ? 1 : -1);
    this.#to = Math.max(this.#from, transaction.mapping.map(this.#to, -1));
  };

  #dispatch(change: (tr: Transaction) => void) {
    if (this.editor.isDestroyed) return;
    const tr = this.editor.state.tr;
    change(tr);
    this.#own = true;
    try {
      this.editor.view.dispatch(tr);
    } finally {
      this.#own = false;
    }
  }

  /** The placeholder's range: where it was put, or its first occurrence when edits moved it. */
  #placeholder(): { from: number; to: number } | null {
    const doc = this.editor.state.doc;
    const size = doc.content.size;
    if (this.#to <= size && doc.textBetween(this.#from, this.#to) === AI_PLACEHOLDER)
      return { from: this.#from, to: this.#to };
    const found = findPlaceholder(this.editor);
    return found >= 0 ? { from: found, to: found + AI_PLACEHOLDER.length } : null;
  }

  piece(text: string) {
    if (this.#pieces === 0) {
      const range = this.#placeholder() ?? { from: this.#from, to: this.#from };
      this.#dispatch((tr) => tr.insertText(text, range.from, range.to));
      this.#to = range.from + text.length;
    } else {
      const at = Math.min(this.#to, this.editor.state.doc.content.size);
      this.#dispatch((tr) => tr.insertText(text, at));
      this.#to = at + text.length;
    }
    this.#pieces += 1;
  }

  /** Ends with the whole answer; an empty answer, a failure or a stop before any piece gives the original back. */
  finish(result: string | null) {
    if (this.#pieces > 0) return;
    const range = this.#placeholder();
    if (!range) return;
    if (result) this.#dispatch((tr) => tr.insertText(result, range.from, range.to));
    else this.#dispatch((tr) => tr.replace(range.from, range.to, this.original));
  }
}

export const AIWriting = Extension.create<AIWritingOptions, AIWritingStorage>({
  name: "aiWriting",

  addOptions() {
    return { getBoxAddress: () => "", send: undefined };
  },

  addStorage() {
    // Functions only: the editor may copy this object, the state stays shared through them.
    const listeners = new Set<() => void>();
    const controllers = new Set<AbortController>();
    const storage: RunningGenerations = {
      running: () => controllers.size,
      stop: () => controllers.forEach((c) => c.abort()),
      subscribe: (listener) => {
        listeners.add(listener);
        return () => void listeners.delete(listener);
      },
      add: (controller) => {
        controllers.add(controller);
        listeners.forEach((l) => l());
      },
      remove: (controller) => {
        controllers.delete(controller);
        listeners.forEach((l) => l());
      },
    };
    return storage;
  },

  onDestroy() {
    this.storage.stop();
  },

  addCommands() {
    return {
      generateContent:
        (prompt) =>
        ({ editor, tr, dispatch }) => {
          if (!dispatch) return true;
          const { from, to, empty } = tr.selection;
          const selected = empty ? "" : tr.doc.textBetween(from, to, " ");
          const original = tr.doc.slice(from, to);
          tr.insertText(AI_PLACEHOLDER, from, to);
          const start = tr.mapping.map(from, -1);
          const { getBoxAddress, send } = this.options;
          const storage = this.storage as RunningGenerations;
          // The placeholder is in the document once this command's transaction is dispatched.
          queueMicrotask(() => {
            const generation = new Generation(editor, start, original);
            editor.on("transaction", generation.follow);
            storage.add(generation.controller);
            streamCopilot({
              boxAddress: getBoxAddress(),
              prompt: copilotPrompt(prompt, selected),
              onPiece: (piece) => generation.piece(piece),
              signal: generation.controller.signal,
              ...(send ? { send } : {}),
            })
              .then(
                (result) => generation.finish(result),
                (error: unknown) => {
                  if (generation.controller.signal.aborted) console.log("AI generation stopped");
                  else console.error("❌ AI generation failed:", error);
                  generation.finish(null);
                },
              )
              .finally(() => {
                editor.off("transaction", generation.follow);
                storage.remove(generation.controller);
              });
          });
          return true;
        },
      improveText:
        () =>
        ({ commands }) =>
          commands.generateContent(PRESET_PROMPTS.improveText),
      fixSpelling:
        () =>
        ({ commands }) =>
          commands.generateContent(PRESET_PROMPTS.fixSpelling),
      makeShorter:
        () =>
        ({ commands }) =>
          commands.generateContent(PRESET_PROMPTS.makeShorter),
      makeLonger:
        () =>
        ({ commands }) =>
          commands.generateContent(PRESET_PROMPTS.makeLonger),
      simplify:
        () =>
        ({ commands }) =>
          commands.generateContent(PRESET_PROMPTS.simplify),
      changeTone:
        (tone) =>
        ({ commands }) =>
          commands.generateContent(tonePrompt(tone)),
      stopGeneration: () => () => {
        this.storage.stop();
        return true;
      },
    };
  },
});
