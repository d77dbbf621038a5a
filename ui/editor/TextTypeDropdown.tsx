// The block-type menu: the type at the cursor, and "Turn Into" the nine types.

import type { Editor } from "@tiptap/react";
import { useEditorState } from "@tiptap/react";
import { CheckIcon, ChevronDownIcon } from "lucide-react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuTrigger,
} from "@/components/dropdown-menu";

export interface BlockType {
  label: string;
  isActive: (editor: Editor) => boolean;
  apply: (editor: Editor) => void;
}

const heading = (level: 1 | 2 | 3): BlockType => ({
  label: `Heading ${level}`,
  isActive: (e) => e.isActive("heading", { level }),
  apply: (e) => void e.chain().focus().setHeading({ level }).run(),
});

const TEXT: BlockType = {
  label: "Text",
  isActive: () => true,
  apply: (e) => void e.chain().focus().setParagraph().run(),
};

/** In the order the type at the cursor is tested; "Text" when none matches. */
const DETECTED: BlockType[] = [
  heading(1),
  heading(2),
  heading(3),
  {
    label: "Bulleted list",
    isActive: (e) => e.isActive("bulletList"),
    apply: (e) => void e.chain().focus().toggleBulletList().run(),
  },
  {
    label: "Numbered list",
    isActive: (e) => e.isActive("orderedList"),
    apply: (e) => void e.chain().focus().toggleOrderedList().run(),
  },
  {
    label: "To-do list",
    isActive: (e) => e.isActive("taskList"),
    apply: (e) => void e.chain().focus().toggleTaskList().run(),
  },
  {
    label: "Blockquote",
    isActive: (e) => e.isActive("blockquote"),
    apply: (e) => void e.chain().focus().toggleBlockquote().run(),
  },
  {
    label: "Code block",
    isActive: (e) => e.isActive("codeBlock"),
    apply: (e) => void e.chain().focus().toggleCodeBlock().run(),
  },
];

/** The menu's order. */
export const BLOCK_TYPES: BlockType[] = [TEXT, ...DETECTED];

export function currentBlockType(editor: Editor): string {
  return (DETECTED.find((t) => t.isActive(editor)) ?? TEXT).label;
}

export function TextTypeDropdown({ editor }: { editor: Editor }) {
  const current = useEditorState({ editor, selector: ({ editor: e }) => currentBlockType(e) });
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          title="Turn Into"
          className="inline-flex h-8 min-w-28 items-center justify-between gap-1 rounded-md px-2 text-sm text-gray-700 hover:bg-gray-100"
        >
          {current}
          <ChevronDownIcon className="size-3.5 opacity-60" />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent align="start" className="w-48">
        <DropdownMenuLabel className="text-xs text-gray-500">Turn Into</DropdownMenuLabel>
        {BLOCK_TYPES.map((type) => (
          <DropdownMenuItem key={type.label} onSelect={() => type.apply(editor)}>
            <span className="flex-1">{type.label}</span>
            {type.label === current && <CheckIcon aria-label="current" />}
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
