// The AI presets as the menus list them.

import type { Editor } from "@tiptap/react";

export interface AIPreset {
  label: string;
  run: (editor: Editor) => void;
}

export type AIMenuEntry = AIPreset | "separator";

const preset = (label: string, run: (editor: Editor) => boolean): AIPreset => ({
  label,
  run: (editor) => void run(editor),
});

const improve = preset("Migliora testo", (e) => e.chain().focus().improveText().run());
const spelling = preset("Correggi ortografia", (e) => e.chain().focus().fixSpelling().run());
const shorter = preset("Rendi più breve", (e) => e.chain().focus().makeShorter().run());
const longer = preset("Rendi più lungo", (e) => e.chain().focus().makeLonger().run());
const simpler = preset("Semplifica", (e) => e.chain().focus().simplify().run());
const professional = preset("Tono professionale", (e) => e.chain().focus().changeTone("professional").run());
const casual = preset("Tono informale", (e) => e.chain().focus().changeTone("casual").run());
const friendly = preset("Tono amichevole", (e) => e.chain().focus().changeTone("friendly").run());

/** The toolbar menu's presets, shown while text is selected. */
export const TOOLBAR_PRESETS: AIMenuEntry[] = [
  improve,
  spelling,
  "separator",
  shorter,
  longer,
  simpler,
  "separator",
  professional,
  casual,
  friendly,
  "separator",
];

/** The context menu's items. */
export const CONTEXT_PRESETS: AIMenuEntry[] = [
  improve,
  spelling,
  "separator",
  shorter,
  longer,
  simpler,
  "separator",
  professional,
];

export const CUSTOM_PROMPT_LABEL = "Prompt personalizzato...";
