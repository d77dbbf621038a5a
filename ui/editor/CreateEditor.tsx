// /inter/editor: name a new document and start it blank, or pick a template to generate from.

import { FilePlus2Icon, LayoutTemplateIcon, Loader2Icon, SearchIcon } from "lucide-react";
import { useState } from "react";
import { useNavigate } from "react-router";
import { SidebarTrigger } from "@/components/sidebar";
import { cn } from "@/components/utils";
import { useDocTemplateGetAll } from "@/core/api/procedures/doc-template";
import { useEditorCreateBlank } from "@/core/api/procedures/editor";
import { toast } from "@/core/shell/toast";
import { imageAddress, matchTemplates } from "./choice";
import { ScrollingName } from "./ScrollingName";

export const NEW_DOCUMENT_TITLE = "Nuovo documento senza nome";

export function CreateEditor() {
  const navigate = useNavigate();
  const [title, setTitle] = useState(NEW_DOCUMENT_TITLE);
  const [search, setSearch] = useState("");
  const templates = useDocTemplateGetAll();
  const create = useEditorCreateBlank({
    onSuccess: ({ id }) => void navigate(`/inter/editor/${id}`),
    onError: (error) => toast.error(error.message || "Impossibile creare il documento"),
  });
  const busy = templates.isPending || create.isPending;
  const shown = matchTemplates(templates.data ?? [], search);

  return (
    <div
      data-slot="create-editor"
      aria-busy={busy}
      className={cn("flex h-svh w-full flex-col", busy && "pointer-events-none")}
    >
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 px-3">
        <SidebarTrigger />
        <span className="text-sm text-gray-500">...</span>
      </header>
      <div className="mx-auto flex w-full max-w-4xl flex-1 flex-col items-center gap-8 overflow-y-auto px-6 py-12">
        <textarea
          aria-label="Titolo del documento"
          value={title}
          rows={1}
          onChange={(event) => setTitle(event.target.value)}
          className="w-full resize-none border-none bg-transparent text-center text-4xl font-bold text-gray-900 outline-none"
        />
        <div className="relative w-full max-w-xl">
          <SearchIcon className="absolute top-1/2 left-3 size-4 -translate-y-1/2 text-gray-400" />
          <input
            type="search"
            aria-label="Cerca template"
            placeholder="Cerca o seleziona un docTemplate"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            className="h-10 w-full rounded-lg border border-gray-200 pr-9 pl-9 text-sm outline-none focus:border-gray-400"
          />
          {busy && (
            <Loader2Icon
              aria-label="Caricamento"
              className="absolute top-1/2 right-3 size-4 -translate-y-1/2 animate-spin text-gray-400"
            />
          )}
        </div>
        <button
          type="button"
          onClick={() => create.mutate({ title })}
          className="flex w-full max-w-xl items-center gap-4 rounded-xl border border-dashed border-gray-300 p-5 text-left transition-colors hover:border-gray-500 hover:bg-gray-50"
        >
          <FilePlus2Icon className="size-8 shrink-0 text-gray-500" />
          <span className="flex flex-col">
            <span className="font-semibold text-gray-900">Blank</span>
            <span className="text-sm text-gray-600">Crea un editor vuoto e crea un documento da 0</span>
          </span>
        </button>
        <ul className="grid w-full grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3" aria-label="Template">
          {shown.map((template) => {
            const image = imageAddress((template as { image?: unknown }).image);
            return (
              <li key={template.id}>
                <button
                  type="button"
                  onClick={() => void navigate(`/dc/documentemplate/${template.id}/create`)}
                  className="group flex h-full w-full flex-col gap-2 rounded-xl border border-gray-200 p-4 text-left transition-colors hover:border-gray-400"
                >
                  {image ? (
                    <img src={image} alt="" className="h-24 w-full rounded-md object-cover" />
                  ) : (
                    <LayoutTemplateIcon className="size-8 text-gray-400" />
                  )}
                  <ScrollingName name={template.name || "Template"} />
                  <span className="line-clamp-2 text-sm text-gray-600">{template.desc}</span>
                </button>
              </li>
            );
          })}
        </ul>
      </div>
    </div>
  );
}

export default CreateEditor;
