// Text and highlight colours: two rows of ten swatches; a swatch applies at once and the panel
// stays open until a press outside it.

import type { Editor } from "@tiptap/react";
import { BaselineIcon } from "lucide-react";
import { DropdownMenu, DropdownMenuContent, DropdownMenuLabel, DropdownMenuTrigger } from "@/components/dropdown-menu";

export interface Swatch {
  name: string;
  /** null: the default, which removes the colour. */
  text: string | null;
  highlight: string | null;
}

export const SWATCHES: Swatch[] = [
  { name: "Default", text: null, highlight: null },
  { name: "Gray", text: "#6B7280", highlight: "#F3F4F6" },
  { name: "Brown", text: "#92400E", highlight: "#FEF3C7" },
  { name: "Orange", text: "#EA580C", highlight: "#FED7AA" },
  { name: "Yellow", text: "#EAB308", highlight: "#FEF08A" },
  { name: "Green", text: "#16A34A", highlight: "#BBF7D0" },
  { name: "Blue", text: "#2563EB", highlight: "#BFDBFE" },
  { name: "Purple", text: "#9333EA", highlight: "#E9D5FF" },
  { name: "Pink", text: "#DB2777", highlight: "#FBCFE8" },
  { name: "Red", text: "#DC2626", highlight: "#FECACA" },
];

export function applyTextColor(editor: Editor, color: string | null) {
  if (color) editor.chain().focus().setColor(color).run();
  else editor.chain().focus().unsetColor().run();
}

export function applyHighlight(editor: Editor, color: string | null) {
  if (color) editor.chain().focus().setHighlight({ color }).run();
  else editor.chain().focus().unsetHighlight().run();
}

function SwatchRow({ kind, onPick }: { kind: "text" | "highlight"; onPick: (color: string | null) => void }) {
  return (
    <div className="grid grid-cols-5 gap-1.5 px-2 pb-2">
      {SWATCHES.map((s) => {
        const color = kind === "text" ? s.text : s.highlight;
        return (
          <button
            key={s.name}
            type="button"
            title={s.name}
            aria-label={`${kind === "text" ? "Text" : "Highlight"} ${s.name}`}
            // Keeps the editor's selection while the swatch is pressed.
            onMouseDown={(event) => event.preventDefault()}
            onClick={() => onPick(color)}
            className="size-6 rounded-full border border-gray-300 transition-transform hover:scale-110"
            style={{ background: kind === "text" ? "#ffffff" : (color ?? "#ffffff") }}
          >
            {kind === "text" && (
              <span className="text-[11px] font-semibold" style={{ color: s.text ?? "#111827" }}>
                A
              </span>
            )}
          </button>
        );
      })}
    </div>
  );
}

export function ColorPicker({ editor }: { editor: Editor }) {
  return (
    <DropdownMenu modal={false}>
      <DropdownMenuTrigger asChild>
        <button
          type="button"
          title="Text Color"
          aria-label="Text Color"
          className="inline-flex size-8 items-center justify-center rounded-md text-gray-600 hover:bg-gray-100 [&_svg]:size-4"
        >
          <BaselineIcon />
        </button>
      </DropdownMenuTrigger>
      <DropdownMenuContent
        align="start"
        className="w-52"
        onCloseAutoFocus={(event) => event.preventDefault()}
        // The editor takes the focus back after each swatch; only a press outside closes the panel.
        onFocusOutside={(event) => event.preventDefault()}
      >
        <DropdownMenuLabel className="text-xs text-gray-500">Text Color</DropdownMenuLabel>
        <SwatchRow kind="text" onPick={(color) => applyTextColor(editor, color)} />
        <DropdownMenuLabel className="text-xs text-gray-500">Highlight</DropdownMenuLabel>
        <SwatchRow kind="highlight" onPick={(color) => applyHighlight(editor, color)} />
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
