// The context bar under the header: the collections given to the whole chat, each removable.

import { AtSignIcon, LoaderIcon, XIcon } from "lucide-react";
import { memo } from "react";
import type { Collection } from "@/core/api/procedures/records";

export interface ContestoSubheaderProps {
  /** The chat-wide collection ids. */
  selection: readonly string[];
  collections: readonly Collection[] | undefined;
  removing: boolean;
  onRemove: (id: string) => void;
}

/** The address a collection's picture is shown from, if it has one. */
export function collectionImage(collection: Collection): string | undefined {
  return collection.imageLink ?? undefined;
}

function ContestoSubheaderView({ selection, collections, removing, onRemove }: ContestoSubheaderProps) {
  if (selection.length === 0) return null;
  const byId = new Map((collections ?? []).map((c) => [c.id, c]));
  const shown = selection.map((id) => byId.get(id)).filter((c): c is Collection => c !== undefined);
  return (
    <div
      data-slot="context-bar"
      className="flex min-h-[84px] items-center gap-3 overflow-x-auto border-b border-gray-100 bg-white px-4 py-2"
    >
      <span className="shrink-0 text-xs font-semibold tracking-wide text-gray-500 uppercase">Contesto</span>
      <ul className="flex gap-2">
        {shown.map((collection) => {
          const image = collectionImage(collection);
          return (
            <li
              key={collection.id}
              data-slot="context-chip"
              data-collection-id={collection.id}
              className="group relative flex items-center gap-1.5 rounded-full border border-gray-200 bg-white py-1 pr-3 pl-1.5 text-xs"
            >
              {image ? (
                <img src={image} alt="" className="size-5 rounded-full object-cover" />
              ) : (
                <AtSignIcon className="size-4 text-gray-500" aria-hidden />
              )}
              <span className="max-w-40 truncate">{collection.name ?? collection.id}</span>
              <button
                type="button"
                title="Rimuovi dal contesto"
                aria-label="Rimuovi dal contesto"
                disabled={removing}
                onClick={() => onRemove(collection.id)}
                className="absolute -top-1.5 -right-1.5 flex size-4 cursor-pointer items-center justify-center rounded-full bg-gray-700 text-white opacity-0 group-hover:opacity-100 focus-visible:opacity-100 disabled:cursor-default disabled:group-hover:opacity-50"
              >
                <XIcon className="size-3" />
              </button>
              {removing && (
                <span
                  data-slot="chip-busy"
                  className="absolute inset-0 flex items-center justify-center rounded-full bg-white/70"
                >
                  <LoaderIcon className="size-3.5 animate-spin" aria-hidden />
                </span>
              )}
            </li>
          );
        })}
      </ul>
    </div>
  );
}

/** Not rebuilt by the updates of a streaming reply. */
export const ContestoSubheader = memo(ContestoSubheaderView);
