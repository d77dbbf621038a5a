// The context picker: collections given to the next message only or to the whole chat.

import { AtSignIcon, CheckIcon, FileIcon } from "lucide-react";
import { Popover } from "radix-ui";
import { useState } from "react";
import { cn } from "@/components/utils";
import type { Collection } from "@/core/api/procedures/records";
import { collectionImage } from "./ContestoSubheader";

export type PickerMode = "message" | "chat";

export interface ContextPickerProps {
  collections: readonly Collection[] | undefined;
  messageSelection: readonly string[];
  chatSelection: readonly string[];
  mode: PickerMode;
  onModeChange: (mode: PickerMode) => void;
  /** Adds the collection to, or removes it from, the selection of the chosen mode. */
  onToggle: (id: string) => void;
  disabled: boolean;
  /** After "Done": the text area takes the focus. */
  onDone: () => void;
}

/** The collections whose name holds the search text, case ignored. */
export function filterCollections(collections: readonly Collection[], search: string): Collection[] {
  const needle = search.toLowerCase();
  return collections.filter((c) => (c.name ?? "").toLowerCase().includes(needle));
}

export function ContextPicker(props: ContextPickerProps) {
  const { collections, messageSelection, chatSelection, mode, onModeChange, onToggle, disabled, onDone } = props;
  const [open, setOpen] = useState(false);
  const [search, setSearch] = useState("");
  const selection = mode === "chat" ? chatSelection : messageSelection;
  const any = messageSelection.length > 0 || chatSelection.length > 0;
  const all = collections ?? [];
  const shown = filterCollections(all, search);

  const done = () => {
    setOpen(false);
    setSearch("");
    onDone();
  };

  return (
    <Popover.Root open={open} onOpenChange={setOpen}>
      <Popover.Trigger asChild>
        <button
          type="button"
          aria-label="Mention"
          title="Mention"
          disabled={disabled}
          className="relative flex size-8 cursor-pointer items-center justify-center rounded-full text-gray-600 hover:bg-gray-100 disabled:cursor-default disabled:opacity-50"
        >
          <AtSignIcon className="size-4" />
          {any && <span data-slot="context-dot" className="absolute top-1 right-1 size-2 rounded-full bg-green-500" />}
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="top"
          align="start"
          sideOffset={8}
          data-slot="context-picker"
          className="z-50 flex w-80 flex-col gap-3 rounded-xl border border-gray-200 bg-white p-3 shadow-lg"
          onCloseAutoFocus={(event) => event.preventDefault()}
        >
          <h3 className="text-sm font-semibold">Add Vector Context</h3>
          <div role="radiogroup" className="flex flex-col gap-1 text-sm">
            {(
              [
                ["message", "This message only", "Context for current message"],
                ["chat", "Entire chat", "Context for all messages"],
              ] as const
            ).map(([value, label, hint]) => (
              <div key={value} className="flex flex-col">
                <label className="flex cursor-pointer items-center gap-2">
                  <input
                    type="radio"
                    name="context-mode"
                    className="accent-gray-900"
                    checked={mode === value}
                    onChange={() => onModeChange(value)}
                  />
                  {label}
                </label>
                <span className="pl-5 text-xs text-gray-500">{hint}</span>
              </div>
            ))}
          </div>
          <input
            // The search takes the focus as the picker opens.
            // eslint-disable-next-line jsx-a11y/no-autofocus
            autoFocus
            type="search"
            placeholder="Search vectors..."
            aria-label="Search vectors"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            className="h-8 rounded-md border border-gray-300 px-2 text-sm outline-none focus:border-gray-500"
          />
          <ul className="flex max-h-56 flex-col gap-0.5 overflow-y-auto" aria-label="Collezioni">
            {all.length === 0 && <li className="px-1 py-2 text-sm text-gray-500">No vectors available</li>}
            {shown.map((collection) => {
              const image = collectionImage(collection);
              const checked = selection.includes(collection.id);
              return (
                <li key={collection.id}>
                  <button
                    type="button"
                    aria-pressed={checked}
                    data-collection-id={collection.id}
                    onClick={() => onToggle(collection.id)}
                    className={cn(
                      "flex w-full cursor-pointer items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm hover:bg-gray-50",
                      checked && "bg-gray-50",
                    )}
                  >
                    {image ? (
                      <img src={image} alt="" className="size-5 rounded-full object-cover" />
                    ) : collection.isTemporary ? (
                      <FileIcon className="size-4 text-gray-500" aria-hidden />
                    ) : (
                      <AtSignIcon className="size-4 text-gray-500" aria-hidden />
                    )}
                    <span className="flex-1 truncate">{collection.name ?? collection.id}</span>
                    {checked && <CheckIcon className="size-4" aria-label="Selezionata" />}
                  </button>
                </li>
              );
            })}
          </ul>
          <div className="flex items-center justify-between border-t border-gray-100 pt-2 text-xs text-gray-500">
            <span>
              <span>{messageSelection.length} selected for message</span>
              <span className="mx-1">·</span>
              <span>{chatSelection.length} selected for chat</span>
            </span>
            <button
              type="button"
              onClick={done}
              className="cursor-pointer rounded-md bg-gray-900 px-3 py-1 text-xs font-medium text-white"
            >
              Done
            </button>
          </div>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
