// The rich-text editor: schema, toolbar, bubble menu, AI commands and menus, link previews.

import { EditorContent, useEditor, type Editor } from "@tiptap/react";
import { useRef } from "react";
import { AIContextMenu, AI_CONTEXT_MENU_EVENT, type AIContextMenuDetail } from "./AIContextMenu";
import { AIProgress } from "./AIProgress";
import { EditorBubbleMenu } from "./EditorBubbleMenu";
import { EditorToolbar } from "./EditorToolbar";
import { EDITABLE_ATTRIBUTES, editorExtensions } from "./extensions";
import { LinkHoverPreview } from "./LinkHoverPreview";
import "./editor.css";

export interface SimpleEditorProps {
  /** The HTML the editor starts with; later changes of it do not replace the content. */
  initialContent: string;
  onContentChange?: (html: string) => void;
  onEditorReady?: (editor: Editor) => void;
  /** The box address for the copilot, read when a generation starts. */
  getBoxAddress: () => string;
  send?: typeof fetch;
}

/** Scrolls `area` so that the cursor sits at half its height when the cursor went below it. */
function keepCursorVisible(editor: Editor, area: HTMLElement | null) {
  if (!area || area.scrollHeight <= area.clientHeight) return;
  let coords: { top: number; bottom: number };
  try {
    coords = editor.view.coordsAtPos(editor.state.selection.head);
  } catch {
    return;
  }
  const box = area.getBoundingClientRect();
  if (coords.bottom <= box.bottom) return;
  area.scrollBy({ top: coords.top - (box.top + box.height / 2), behavior: "smooth" });
}

export function SimpleEditor({
  initialContent,
  onContentChange,
  onEditorReady,
  getBoxAddress,
  send,
}: SimpleEditorProps) {
  const area = useRef<HTMLDivElement>(null);
  const callbacks = useRef({ onContentChange, onEditorReady, getBoxAddress });
  callbacks.current = { onContentChange, onEditorReady, getBoxAddress };

  const editor = useEditor({
    extensions: editorExtensions({ getBoxAddress: () => callbacks.current.getBoxAddress(), ...(send ? { send } : {}) }),
    content: initialContent,
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    editorProps: {
      attributes: EDITABLE_ATTRIBUTES,
      handleDOMEvents: {
        contextmenu: (view, event) => {
          const { from, to, empty } = view.state.selection;
          if (empty) return false;
          event.preventDefault();
          const detail: AIContextMenuDetail = {
            x: event.clientX,
            y: event.clientY,
            text: view.state.doc.textBetween(from, to, " "),
          };
          window.dispatchEvent(new CustomEvent(AI_CONTEXT_MENU_EVENT, { detail }));
          return true;
        },
      },
    },
    onCreate: ({ editor: e }) => {
      callbacks.current.onEditorReady?.(e);
      callbacks.current.onContentChange?.(e.getHTML());
    },
    onUpdate: ({ editor: e }) => callbacks.current.onContentChange?.(e.getHTML()),
    onSelectionUpdate: ({ editor: e }) => keepCursorVisible(e, area.current),
  });

  return (
    <div data-slot="simple-editor" className="flex min-h-0 flex-1 flex-col">
      <EditorToolbar editor={editor} />
      <div ref={area} data-slot="document-area" className="min-h-0 flex-1 overflow-y-auto">
        <div className="mx-auto w-full max-w-4xl pb-32">
          <EditorContent editor={editor} />
        </div>
      </div>
      <EditorBubbleMenu editor={editor} />
      <AIContextMenu editor={editor} />
      <LinkHoverPreview editor={editor} />
      <AIProgress editor={editor} />
    </div>
  );
}
