// Over a selection: the marks, a link, and the quickest AI rewrite.

import type { Editor } from "@tiptap/react";
import { useEditorState } from "@tiptap/react";
import { BubbleMenu } from "@tiptap/react/menus";
import { BoldIcon, CodeIcon, ItalicIcon, LinkIcon, SparklesIcon, StrikethroughIcon, UnderlineIcon } from "lucide-react";
import { promptForLink } from "./EditorToolbar";
import { ToolbarButton } from "./ToolbarButton";

export function EditorBubbleMenu({ editor }: { editor: Editor }) {
  const state = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      bold: e.isActive("bold"),
      italic: e.isActive("italic"),
      underline: e.isActive("underline"),
      strike: e.isActive("strike"),
      code: e.isActive("code"),
      link: e.isActive("link"),
    }),
  });
  const chain = () => editor.chain().focus();
  return (
    <BubbleMenu
      editor={editor}
      shouldShow={({ editor: e, state: s }) => e.isEditable && !s.selection.empty && !e.isActive("image")}
      className="z-40 flex items-center gap-0.5 rounded-lg border bg-white p-1 shadow-lg"
      data-slot="bubble-menu"
    >
      <ToolbarButton label="Bold (Ctrl+B)" pressed={state.bold} onClick={() => chain().toggleBold().run()}>
        <BoldIcon />
      </ToolbarButton>
      <ToolbarButton label="Italic (Ctrl+I)" pressed={state.italic} onClick={() => chain().toggleItalic().run()}>
        <ItalicIcon />
      </ToolbarButton>
      <ToolbarButton
        label="Underline (Ctrl+U)"
        pressed={state.underline}
        onClick={() => chain().toggleUnderline().run()}
      >
        <UnderlineIcon />
      </ToolbarButton>
      <ToolbarButton label="Strikethrough" pressed={state.strike} onClick={() => chain().toggleStrike().run()}>
        <StrikethroughIcon />
      </ToolbarButton>
      <ToolbarButton label="Inline Code" pressed={state.code} onClick={() => chain().toggleCode().run()}>
        <CodeIcon />
      </ToolbarButton>
      <ToolbarButton
        label="Add Link"
        pressed={state.link}
        onClick={() => promptForLink(editor, (message, value) => window.prompt(message, value))}
      >
        <LinkIcon />
      </ToolbarButton>
      <div className="mx-1 h-5 w-px bg-gray-200" />
      <button
        type="button"
        className="inline-flex h-8 items-center gap-1 rounded-md px-2 text-xs font-medium text-violet-700 hover:bg-violet-50"
        onClick={() => chain().improveText().run()}
      >
        <SparklesIcon className="size-3.5" /> Migliora testo
      </button>
    </BubbleMenu>
  );
}
