// The collection page's header: the sidebar toggle, the collection's name edited in place, and the
// way to its settings. A rename shows at once everywhere the name is cached; a refusal puts the
// old name back.

import { useEffect, useRef, useState } from "react";
import { Link } from "react-router";
import { CheckIcon, PencilIcon, SettingsIcon, XIcon } from "lucide-react";
import { SidebarTrigger } from "@/components/sidebar";
import { optimisticChange, useOptimisticMutation } from "@/core/api/cache-patterns";
import type { Collection } from "@/core/api/procedures/records";
import { vectorApi, type UpdateCollectionInput } from "@/core/api/procedures/vector";
import { toast } from "@/core/shell/toast";

export const RENAME_HINT_MS = 5000;

export interface InlineNameEditProps {
  name: string;
  saving: boolean;
  onSave: (name: string) => void;
}

export function InlineNameEdit({ name, saving, onSave }: InlineNameEditProps) {
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(name);
  const [hint, setHint] = useState(name.startsWith("New Folder"));
  const field = useRef<HTMLInputElement>(null);
  const cancelled = useRef(false);

  useEffect(() => {
    if (!name.startsWith("New Folder")) {
      setHint(false);
      return;
    }
    setHint(true);
    const timer = setTimeout(() => setHint(false), RENAME_HINT_MS);
    return () => clearTimeout(timer);
  }, [name]);

  useEffect(() => {
    if (editing) field.current?.select();
  }, [editing]);

  const start = () => {
    if (saving) return;
    cancelled.current = false;
    setDraft(name);
    setEditing(true);
  };
  const save = () => {
    if (cancelled.current) return;
    setEditing(false);
    const next = draft.trim();
    if (next !== "" && next !== name) onSave(next);
  };
  const cancel = () => {
    cancelled.current = true;
    setDraft(name);
    setEditing(false);
  };

  if (editing) {
    return (
      <div className="flex min-w-0 flex-1 items-center gap-1">
        <input
          ref={field}
          value={draft}
          placeholder="Enter name..."
          aria-label="Collection name"
          disabled={saving}
          onChange={(e) => setDraft(e.target.value)}
          onBlur={save}
          onKeyDown={(e) => {
            if (e.key === "Enter") {
              e.preventDefault();
              save();
            } else if (e.key === "Escape") {
              e.preventDefault();
              cancel();
            }
          }}
          className="h-8 min-w-0 flex-1 rounded-md border border-gray-300 px-2 text-sm outline-none focus:border-gray-500"
        />
        <button
          type="button"
          title="Save"
          disabled={saving || draft.trim() === ""}
          // Before the field's blur, so the click is not lost to it.
          onMouseDown={(e) => e.preventDefault()}
          onClick={save}
          className="rounded-md p-1.5 text-green-700 hover:bg-green-50 disabled:opacity-40"
        >
          <CheckIcon className="size-4" aria-hidden />
        </button>
        <button
          type="button"
          title="Cancel"
          onMouseDown={(e) => e.preventDefault()}
          onClick={cancel}
          className="rounded-md p-1.5 text-gray-600 hover:bg-gray-100"
        >
          <XIcon className="size-4" aria-hidden />
        </button>
      </div>
    );
  }

  return (
    <div className="group flex min-w-0 flex-1 items-center gap-2" aria-busy={saving}>
      <h1 className="truncate text-sm font-medium text-gray-900">{name}</h1>
      <button
        type="button"
        title="Edit name"
        disabled={saving}
        onClick={start}
        className="rounded-md p-1 text-gray-500 opacity-0 group-hover:opacity-100 focus:opacity-100 hover:bg-gray-100"
      >
        <PencilIcon className="size-3.5" aria-hidden />
      </button>
      {hint && <span className="text-xs text-gray-500">Click to rename your folder</span>}
    </div>
  );
}

/** `vector.update` with the record's other fields as the box needs them. */
export function renameInput(vector: Collection, name: string): UpdateCollectionInput {
  const input: UpdateCollectionInput = {
    id: vector.id,
    name,
    bio: vector.bio ?? null,
    image: vector.image ?? null,
    topK: vector.topK ?? 6,
    folder: vector.folder ?? "",
  };
  if (vector.desc != null) input.desc = vector.desc;
  return input;
}

export function useRenameCollection() {
  return useOptimisticMutation(
    vectorApi.update,
    (input) => {
      const fields = { name: input.name ?? "" };
      return [
        optimisticChange(vectorApi.get, input.id, (old) => ({ ...old, ...fields })),
        optimisticChange(vectorApi.getAll, undefined, (list) =>
          list.map((c) => (c.id === input.id ? { ...c, ...fields } : c)),
        ),
      ];
    },
    {
      onSuccess: () => void toast.success("Folder name updated successfully"),
      // The box's reason under the title, so a refused name says why.
      onError: (error) =>
        void toast.error("Failed to update folder name", error.message ? { description: error.message } : undefined),
    },
  );
}

export function VectorHeader({ vector }: { vector: Collection }) {
  const rename = useRenameCollection();
  return (
    <header
      data-slot="vector-header"
      className="absolute inset-x-0 top-0 z-10 flex h-[60px] items-center gap-3 border-b border-gray-100 bg-white px-3"
    >
      <SidebarTrigger />
      <InlineNameEdit
        name={vector.name ?? ""}
        saving={rename.isPending}
        onSave={(name) => rename.mutate(renameInput(vector, name))}
      />
      <Link
        to={`/dc/vector/${vector.id}/settings`}
        className="flex items-center gap-1.5 rounded-md px-2 py-1.5 text-sm text-gray-700 hover:bg-gray-100"
      >
        <SettingsIcon className="size-4" aria-hidden />
        Settings
      </Link>
    </header>
  );
}
