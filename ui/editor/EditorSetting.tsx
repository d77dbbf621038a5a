// /inter/editor/:editorId/settings: the document's name and model, and its deletion.

import { ArrowLeftIcon, BotIcon, Loader2Icon, SearchIcon, SparklesIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { Button } from "@/components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { SidebarTrigger } from "@/components/sidebar";
import { cn } from "@/components/utils";
import { useEditorDelete, useEditorGet, useEditorSetEditor } from "@/core/api/procedures/editor";
import { useModelGetViewer } from "@/core/api/procedures/model";
import { toast } from "@/core/shell/toast";
import { imageAddress, matchModels } from "./choice";
import { NEW_DOCUMENT_TITLE } from "./CreateEditor";
import { ScrollingName } from "./ScrollingName";

export function EditorSetting() {
  const { editorId } = useParams();
  if (!editorId) return null;
  return <EditorSettingForm key={editorId} editorId={editorId} />;
}

function ModelCard({
  name,
  desc,
  image,
  chosen,
  onChoose,
}: {
  name: string;
  desc: string;
  image: string | null;
  chosen: boolean;
  onChoose: () => void;
}) {
  return (
    <button
      type="button"
      role="radio"
      aria-checked={chosen}
      aria-label={name}
      onClick={onChoose}
      className={cn(
        "group flex flex-col gap-2 rounded-xl border border-gray-200 p-4 text-left transition-colors hover:border-gray-400",
        chosen && "ring-2 ring-violet-500",
      )}
    >
      {image ? (
        <img src={image} alt="" className="size-10 rounded-md object-cover" />
      ) : (
        <BotIcon className="size-8 text-gray-400" />
      )}
      <ScrollingName name={name} />
      <span className="line-clamp-2 text-sm text-gray-600">{desc}</span>
    </button>
  );
}

function EditorSettingForm({ editorId }: { editorId: string }) {
  const navigate = useNavigate();
  const doc = useEditorGet(editorId);
  const models = useModelGetViewer();
  const [name, setName] = useState(NEW_DOCUMENT_TITLE);
  const [modelId, setModelId] = useState<string | null>(null);
  const [search, setSearch] = useState("");
  const [confirming, setConfirming] = useState(false);
  const [touched, setTouched] = useState(false);

  // The form starts from the document once it arrives, unless the user already changed it.
  useEffect(() => {
    if (!doc.data || touched) return;
    setName(doc.data.name || NEW_DOCUMENT_TITLE);
    setModelId(doc.data.modelId ?? null);
  }, [doc.data, touched]);

  const save = useEditorSetEditor({
    onSuccess: () => toast.success("Impostazioni salvate"),
    onError: (error) => toast.error(error.message || "Salvataggio non riuscito"),
  });
  const remove = useEditorDelete({
    onSuccess: () => {
      setConfirming(false);
      void navigate("/");
    },
    onError: (error) => toast.error(error.message || "Eliminazione non riuscita"),
  });
  const shown = matchModels(models.data ?? [], search);

  return (
    <div data-slot="editor-setting" className="flex h-svh w-full flex-col">
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 px-3">
        <SidebarTrigger />
        <h1 className="text-sm font-medium text-gray-900">Impostazioni documento</h1>
        <Button
          className="ml-auto"
          disabled={save.isPending}
          onClick={() => save.mutate({ name, editorId, ...(modelId ? { modelId } : {}) })}
        >
          {save.isPending && <Loader2Icon className="animate-spin" />}
          Save
        </Button>
      </header>
      <div className="flex-1 overflow-y-auto px-6 md:px-10">
        <Link
          to={`/inter/editor/${editorId}`}
          aria-label="Torna al documento"
          className="mt-6 inline-flex size-8 items-center justify-center rounded-md hover:bg-gray-100"
        >
          <ArrowLeftIcon className="size-5" />
        </Link>

        <section className="flex flex-col gap-3 border-b border-gray-100 py-8">
          <h2 className="text-lg font-semibold">General</h2>
          <p className="text-sm text-gray-600">Manage your style preference</p>
          <label className="flex max-w-md flex-col gap-1.5 text-sm font-medium">
            Name
            <input
              value={name}
              onChange={(event) => {
                setTouched(true);
                setName(event.target.value);
              }}
              className="h-9 rounded-md border border-gray-200 px-3 font-normal outline-none focus:border-gray-400"
            />
            <span className="text-xs font-normal text-gray-500">
              Il nome con cui il documento compare nella barra laterale.
            </span>
          </label>
        </section>

        <section className="flex flex-col gap-3 border-b border-gray-100 py-8">
          <div className="flex items-center gap-2">
            <span className="inline-flex items-center gap-1 rounded-full bg-violet-100 px-2 py-0.5 text-xs font-medium text-violet-700">
              <SparklesIcon className="size-3" /> Dynamic
            </span>
          </div>
          <h2 className="text-lg font-semibold">CONTEXT</h2>
          <p className="text-sm text-gray-600">Select model and have fun with dynamic context</p>
          <span className="text-sm font-medium">Model</span>
          <div className="relative max-w-md">
            <SearchIcon className="absolute top-1/2 left-3 size-4 -translate-y-1/2 text-gray-400" />
            <input
              type="search"
              aria-label="Cerca modello"
              placeholder="Cerca .."
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              className="h-9 w-full rounded-md border border-gray-200 pr-3 pl-9 text-sm outline-none focus:border-gray-400"
            />
          </div>
          <div role="radiogroup" aria-label="Model" className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3">
            <ModelCard
              name="Standard"
              desc="Standard Model con la conoscenza generale dei modelli GPT"
              image={null}
              chosen={modelId === null}
              onChoose={() => {
                setTouched(true);
                setModelId(null);
              }}
            />
            {shown.map((model) => (
              <ModelCard
                key={model.id}
                name={model.name || model.id}
                desc={model.desc ?? ""}
                image={imageAddress((model as { image?: unknown }).image)}
                chosen={modelId === model.id}
                onChoose={() => {
                  setTouched(true);
                  setModelId(model.id);
                }}
              />
            ))}
          </div>
          <p className="text-xs text-gray-500">Select Model</p>
        </section>

        <section className="flex flex-col items-start gap-3 py-8">
          <h2 className="text-lg font-semibold">Delete</h2>
          <p className="text-sm text-gray-600">Il documento e il suo contenuto vengono eliminati per sempre.</p>
          <Button variant="destructive" disabled={remove.isPending} onClick={() => setConfirming(true)}>
            {remove.isPending && <Loader2Icon className="animate-spin" />}
            DELETE
          </Button>
        </section>
      </div>

      <Dialog open={confirming} onOpenChange={(open) => !remove.isPending && setConfirming(open)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Eliminare il documento?</DialogTitle>
            <DialogDescription>
              «{doc.data?.name || name}» verrà eliminato con tutto il suo contenuto. L'operazione non si può annullare.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" disabled={remove.isPending} onClick={() => setConfirming(false)}>
              Annulla
            </Button>
            <Button variant="destructive" disabled={remove.isPending} onClick={() => remove.mutate(editorId)}>
              {remove.isPending && <Loader2Icon className="animate-spin" />}
              Elimina
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}

export default EditorSetting;
