// The list "@" opens under the caret: the fields a prompt can mention, one of them selected.

import { createPortal } from "react-dom";
import { cn } from "@/components/utils";
import type { MentionMenu } from "./EditorSmall";
import type { MentionOffer } from "./sections";

export function MentionList({ menu, onChoose }: { menu: MentionMenu; onChoose: (item: MentionOffer) => void }) {
  const rect = menu.rect;
  const style = rect
    ? { position: "fixed" as const, top: rect.bottom + 4, left: rect.left }
    : { position: "absolute" as const, top: "100%", left: 0 };
  const list = (
    <div
      data-slot="mention-list"
      role="listbox"
      aria-label="Mention a user input field"
      style={style}
      className="z-50 max-h-60 min-w-56 overflow-y-auto rounded-md border border-gray-200 bg-white p-1 text-sm shadow-lg"
    >
      {menu.items.length === 0 ? (
        <div className="px-2 py-1.5 text-gray-500">No matching integrations</div>
      ) : (
        menu.items.map((item, index) => (
          <div
            key={item.id}
            role="option"
            aria-selected={index === menu.index}
            tabIndex={-1}
            // The editor keeps the focus: the entry is chosen on press, before a blur.
            onMouseDown={(event) => {
              event.preventDefault();
              onChoose(item);
            }}
            className={cn(
              "cursor-pointer rounded px-2 py-1.5 text-gray-800",
              index === menu.index ? "bg-violet-100 text-violet-900" : "hover:bg-gray-100",
            )}
          >
            {"@" + item.label}
          </div>
        ))
      )}
    </div>
  );
  return rect ? createPortal(list, document.body) : list;
}
