// The toolbar over the document, left to right: history, block type, marks, colour, AI, links,
// alignment, inserts; "More Options" at the far right.

import type { Editor } from "@tiptap/react";
import { useEditorState } from "@tiptap/react";
import {
  AlignCenterIcon,
  AlignJustifyIcon,
  AlignLeftIcon,
  AlignRightIcon,
  BoldIcon,
  CodeIcon,
  ImageIcon,
  ItalicIcon,
  LinkIcon,
  MinusIcon,
  MoreHorizontalIcon,
  Redo2Icon,
  StrikethroughIcon,
  TableIcon,
  UnderlineIcon,
  Undo2Icon,
  UnlinkIcon,
} from "lucide-react";
import { AIToolbarButton } from "./AIToolbarButton";
import { ColorPicker } from "./ColorPicker";
import { TextTypeDropdown } from "./TextTypeDropdown";
import { ToolbarButton, ToolbarSeparator } from "./ToolbarButton";

/** "Add Link": an empty answer removes the link, cancelling does nothing, anything else sets it. */
export function promptForLink(editor: Editor, ask: (message: string, value: string) => string | null) {
  const previous = (editor.getAttributes("link").href as string | undefined) ?? "";
  const answer = ask("URL", previous);
  if (answer === null) return;
  const chain = editor.chain().focus().extendMarkRange("link");
  if (answer.trim() === "") chain.unsetLink().run();
  else chain.setLink({ href: answer.trim() }).run();
}

/** "Insert Image": an image with the address given, when one is given. */
export function promptForImage(editor: Editor, ask: (message: string) => string | null) {
  const answer = ask("Enter image URL");
  if (answer && answer.trim() !== "") editor.chain().focus().setImage({ src: answer.trim() }).run();
}

const ALIGNMENTS = [
  { value: "left", label: "Align Left", Icon: AlignLeftIcon },
  { value: "center", label: "Align Center", Icon: AlignCenterIcon },
  { value: "right", label: "Align Right", Icon: AlignRightIcon },
  { value: "justify", label: "Justify", Icon: AlignJustifyIcon },
] as const;

export function EditorToolbar({ editor }: { editor: Editor }) {
  const state = useEditorState({
    editor,
    selector: ({ editor: e }) => ({
      canUndo: e.can().undo(),
      canRedo: e.can().redo(),
      bold: e.isActive("bold"),
      italic: e.isActive("italic"),
      underline: e.isActive("underline"),
      strike: e.isActive("strike"),
      code: e.isActive("code"),
      link: e.isActive("link"),
      align: ALIGNMENTS.find((a) => e.isActive({ textAlign: a.value }))?.value ?? null,
    }),
  });
  const chain = () => editor.chain().focus();
  const ask = (message: string, value?: string) => window.prompt(message, value);

  return (
    <div
      role="toolbar"
      aria-label="Formattazione"
      data-slot="editor-toolbar"
      className="flex h-12 shrink-0 items-center gap-0.5 overflow-x-auto border-b border-gray-100 bg-white px-3"
    >
      <ToolbarButton label="Undo (Ctrl+Z)" disabled={!state.canUndo} onClick={() => chain().undo().run()}>
        <Undo2Icon />
      </ToolbarButton>
      <ToolbarButton label="Redo (Ctrl+Shift+Z)" disabled={!state.canRedo} onClick={() => chain().redo().run()}>
        <Redo2Icon />
      </ToolbarButton>
      <ToolbarSeparator />
      <TextTypeDropdown editor={editor} />
      <ToolbarSeparator />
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
      <ColorPicker editor={editor} />
      <ToolbarSeparator />
      <AIToolbarButton editor={editor} />
      <ToolbarSeparator />
      <ToolbarButton label="Add Link" pressed={state.link} onClick={() => promptForLink(editor, ask)}>
        <LinkIcon />
      </ToolbarButton>
      <ToolbarButton
        label="Remove Link"
        disabled={!state.link}
        onClick={() => chain().extendMarkRange("link").unsetLink().run()}
      >
        <UnlinkIcon />
      </ToolbarButton>
      <ToolbarSeparator />
      {ALIGNMENTS.map(({ value, label, Icon }) => (
        <ToolbarButton
          key={value}
          label={label}
          pressed={state.align === value}
          onClick={() => chain().setTextAlign(value).run()}
        >
          <Icon />
        </ToolbarButton>
      ))}
      <ToolbarSeparator />
      <ToolbarButton label="Insert Image" onClick={() => promptForImage(editor, ask)}>
        <ImageIcon />
      </ToolbarButton>
      <ToolbarButton
        label="Insert Table"
        onClick={() => chain().insertTable({ rows: 3, cols: 3, withHeaderRow: true }).run()}
      >
        <TableIcon />
      </ToolbarButton>
      <ToolbarButton label="Horizontal Rule" onClick={() => chain().setHorizontalRule().run()}>
        <MinusIcon />
      </ToolbarButton>
      <div className="ml-auto" />
      <ToolbarButton label="More Options">
        <MoreHorizontalIcon />
      </ToolbarButton>
    </div>
  );
}
