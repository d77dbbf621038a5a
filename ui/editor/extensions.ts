// The document schema and behaviours the editor is built with.

import type { Extensions } from "@tiptap/core";
import HorizontalRuleBase from "@tiptap/extension-horizontal-rule";
import Highlight from "@tiptap/extension-highlight";
import Image from "@tiptap/extension-image";
import { TaskItem, TaskList } from "@tiptap/extension-list";
import Subscript from "@tiptap/extension-subscript";
import Superscript from "@tiptap/extension-superscript";
import { TableKit } from "@tiptap/extension-table";
import TextAlign from "@tiptap/extension-text-align";
import { Color, TextStyle } from "@tiptap/extension-text-style";
import Typography from "@tiptap/extension-typography";
import { Placeholder } from "@tiptap/extensions";
import StarterKit from "@tiptap/starter-kit";
import { AIWriting, type AIWritingOptions } from "./ai-writing";

export const PLACEHOLDER_TEXT = "Inizia a scrivere qui...";
export const EDITOR_LABEL = "Main content area, start typing to enter text.";

const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);

/** Links may point only to web pages and e-mail addresses. */
export function isAllowedLink(url: string): boolean {
  try {
    return LINK_SCHEMES.has(new URL(url).protocol);
  } catch {
    return false;
  }
}

/** Written as a `div` with `data-type` "horizontalRule" around the `hr`; both forms are read. */
const HorizontalRule = HorizontalRuleBase.extend({
  parseHTML() {
    return [{ tag: 'div[data-type="horizontalRule"]' }, { tag: "hr" }];
  },
  renderHTML({ HTMLAttributes }) {
    return ["div", { "data-type": "horizontalRule" }, ["hr", HTMLAttributes]];
  },
});

export function editorExtensions(ai: AIWritingOptions): Extensions {
  return [
    StarterKit.configure({
      heading: { levels: [1, 2, 3] },
      horizontalRule: false,
      link: {
        openOnClick: false,
        linkOnPaste: true,
        autolink: true,
        defaultProtocol: "https",
        isAllowedUri: (url) => isAllowedLink(url),
        HTMLAttributes: {
          rel: "noopener noreferrer",
          target: "_blank",
          class: "text-blue-600 underline",
        },
      },
    }),
    HorizontalRule,
    TaskList,
    TaskItem.configure({ nested: true }),
    TableKit.configure({ table: { resizable: true } }),
    Image.configure({ inline: true, allowBase64: true }),
    TextStyle,
    Color,
    Highlight.configure({ multicolor: true }),
    TextAlign.configure({ types: ["heading", "paragraph"], alignments: ["left", "center", "right", "justify"] }),
    Typography,
    Superscript,
    Subscript,
    Placeholder.configure({ placeholder: PLACEHOLDER_TEXT }),
    AIWriting.configure(ai),
  ];
}

/** The editable area's own attributes. */
export const EDITABLE_ATTRIBUTES: Record<string, string> = {
  "aria-label": EDITOR_LABEL,
  autocomplete: "off",
  autocorrect: "off",
  autocapitalize: "off",
  class: "orvanta-editor prose-editor min-h-[60vh] px-8 py-6 outline-none",
};
