// The prompt editor of a template section: paragraphs with inline formatting and headings of
// levels 3 and 4, and mentions of the user input fields, offered by typing "@".

import Mention, { type MentionNodeAttrs } from "@tiptap/extension-mention";
import { Placeholder } from "@tiptap/extensions";
import { EditorContent, useEditor } from "@tiptap/react";
import StarterKit from "@tiptap/starter-kit";
import type { SuggestionKeyDownProps, SuggestionProps } from "@tiptap/suggestion";
import { memo, useEffect, useMemo, useRef, useState } from "react";
import "./editor-small.css";
import { MentionList } from "./MentionList";
import { initialPromptDocument } from "./prompt-value";
import type { MentionOffer } from "./sections";

export const PROMPT_PLACEHOLDER = "Type your prompt here... Use @ to mention integrations";

export interface MentionMenu {
  items: MentionOffer[];
  index: number;
  rect: DOMRect | null;
  choose: (item: MentionOffer) => void;
}

export interface EditorSmallProps {
  /** The stored prompt: JSON text of the document (or older forms, read as the initial value). */
  value: unknown;
  /** Every change, as the JSON text of the editor's document. */
  onChange: (json: string) => void;
  /** The fields "@" offers for the text typed after it. */
  offers: (query: string) => MentionOffer[];
  editable?: boolean;
  label?: string;
}

const mentionText = (label: unknown) => `@@${typeof label === "string" ? label : ""}@@`;

function EditorSmallView({ value, onChange, offers, editable = true, label }: EditorSmallProps) {
  const onChangeRef = useRef(onChange);
  onChangeRef.current = onChange;
  const offersRef = useRef(offers);
  offersRef.current = offers;
  const [menu, setMenu] = useState<MentionMenu | null>(null);
  const menuRef = useRef<MentionMenu | null>(null);
  const lastEmitted = useRef<string | null>(null);

  const show = (next: MentionMenu | null) => {
    menuRef.current = next;
    setMenu(next);
  };

  // The editor's options keep their identity from render to render: changed options would make the
  // engine apply them again (and redraw the whole prompt) on every keystroke.
  const [extensions] = useState(() => [
    StarterKit.configure({
      heading: { levels: [3, 4] },
      blockquote: false,
      bulletList: false,
      orderedList: false,
      listItem: false,
      listKeymap: false,
      codeBlock: false,
      horizontalRule: false,
      hardBreak: false,
      link: false,
      trailingNode: false,
    }),
    Placeholder.configure({ placeholder: PROMPT_PLACEHOLDER }),
    Mention.configure({
      HTMLAttributes: { class: "rounded bg-violet-100 px-0.5 text-violet-800" },
      renderText: ({ node }) => mentionText(node.attrs.label),
      renderHTML: ({ options, node }) => [
        "span",
        {
          ...options.HTMLAttributes,
          "data-type": "mention",
          "data-id": String(node.attrs.id ?? ""),
          "data-label": String(node.attrs.label ?? ""),
        },
        mentionText(node.attrs.label),
      ],
      suggestion: {
        char: "@",
        items: ({ query }): MentionOffer[] => offersRef.current(query),
        render: () => {
          const open = (props: SuggestionProps<MentionOffer, MentionNodeAttrs>) => {
            const previous = menuRef.current;
            const index = previous && previous.index < props.items.length ? previous.index : 0;
            show({
              items: props.items,
              index,
              rect: props.clientRect?.() ?? null,
              choose: (item) => props.command({ id: item.id, label: item.label }),
            });
          };
          return {
            onStart: (props: SuggestionProps<MentionOffer, MentionNodeAttrs>) => {
              menuRef.current = null;
              open(props);
            },
            onUpdate: open,
            onKeyDown: ({ event }: SuggestionKeyDownProps) => {
              const current = menuRef.current;
              if (!current) return false;
              const count = current.items.length;
              if (event.key === "ArrowDown" || event.key === "ArrowUp") {
                if (count > 0) {
                  const step = event.key === "ArrowDown" ? 1 : -1;
                  show({ ...current, index: (current.index + step + count) % count });
                }
                return true;
              }
              if (event.key === "Enter") {
                const item = current.items[current.index];
                if (!item) return false;
                current.choose(item);
                return true;
              }
              if (event.key === "Escape") {
                show(null);
                return true;
              }
              return false;
            },
            onExit: () => show(null),
          };
        },
      },
    }),
  ]);
  const [content] = useState(() => initialPromptDocument(value));
  const [initiallyEditable] = useState(editable);
  const editorProps = useMemo(
    () => ({
      attributes: {
        ...(label ? { "aria-label": label } : {}),
        role: "textbox",
        "aria-multiline": "true",
        class:
          "prose prose-sm min-h-[96px] max-w-none rounded-md border border-gray-200 px-3 py-2 text-sm outline-none focus:border-gray-400 [&_h3]:text-base [&_h3]:font-semibold [&_h4]:text-sm [&_h4]:font-semibold",
      },
    }),
    [label],
  );

  const editor = useEditor({
    immediatelyRender: true,
    shouldRerenderOnTransaction: false,
    extensions,
    content,
    editable: initiallyEditable,
    editorProps,
    onUpdate: ({ editor: changed }) => {
      const json = JSON.stringify(changed.getJSON());
      lastEmitted.current = json;
      onChangeRef.current(json);
    },
  });

  // A stored value changed from outside (a reload, an extraction) is taken over only while the
  // user is not typing here.
  useEffect(() => {
    if (!editor || editor.isDestroyed || editor.isFocused) return;
    if (typeof value === "string" && value === lastEmitted.current) return;
    const next = initialPromptDocument(value);
    if (JSON.stringify(next) !== JSON.stringify(editor.getJSON())) {
      editor.commands.setContent(next, { emitUpdate: false });
    }
  }, [editor, value]);

  useEffect(() => {
    if (editor && !editor.isDestroyed && editor.isEditable !== editable) editor.setEditable(editable, false);
  }, [editor, editable]);

  return (
    <div data-slot="editor-small" className="relative">
      <EditorContent editor={editor} />
      {menu && <MentionList menu={menu} onChoose={(item) => menu.choose(item)} />}
    </div>
  );
}

export const EditorSmall = memo(EditorSmallView);
