// /dc/vector/:vectorId/settings: a collection's name, description, bio and picture, the box folder
// it keeps in sync, its sharing, and its deletion. Only "Save" submits the form; the folder check,
// "Sync folder" and the deletion each do their own action.

import { ArrowLeftIcon, FolderSearchIcon, ImageIcon, Loader2Icon, RefreshCwIcon } from "lucide-react";
import { useEffect, useId, useState, type FormEvent, type ReactNode } from "react";
import { useDropzone } from "react-dropzone";
import { Link, useNavigate, useParams } from "react-router";
import { Button } from "@/components/button";
import { DeleteButton } from "@/components/delete-button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { Input } from "@/components/input";
import { LoadingPage } from "@/components/LoadingPage";
import { NoneFallback } from "@/components/NoneFallback";
import { SaveButton } from "@/components/save-button";
import { SidebarTrigger } from "@/components/sidebar";
import { cn } from "@/components/utils";
import { optimisticChange, type OptimisticWrite } from "@/core/api/cache-patterns";
import type { Collection } from "@/core/api/procedures/records";
import {
  isCollectionDeleted,
  useVectorCheckfolder,
  useVectorGet,
  useVectorGetStats,
  useVectorSyncFolder,
  useVectorUpdate,
  vectorApi,
  type DeleteCollectionInput,
} from "@/core/api/procedures/vector";
import { useCallMutation } from "@/core/api/procedure";
import { useUpload } from "@/core/api/useUpload";
import { useCallUtils } from "@/core/api/utils";
import { useLanguage } from "@/core/i18n/useLanguage";
import { toast } from "@/core/shell/toast";
import { ShareSection } from "@/context/sharing/ShareSection";
import { folderCheckOutcome } from "./folder-check";

export const PICTURE_TYPES = { "image/jpeg": [".jpg", ".jpeg"], "image/png": [".png"] };
export const DEFAULT_TOP_K = 6;

export function PageVectorSettings() {
  const { vectorId } = useParams();
  const vector = useVectorGet(vectorId);
  if (!vectorId) return null;
  if (vector.isLoading) return <LoadingPage />;
  // A refused read after access was taken away keeps the old data beside the error.
  if (vector.isError || !vector.data) return <NoneFallback type="Vector" />;
  return <PageSettings key={vectorId} vector={vector.data} />;
}

function Section({ title, subtitle, children }: { title: string; subtitle?: string; children: ReactNode }) {
  return (
    <section className="grid gap-6 border-b border-gray-100 py-8 md:grid-cols-[minmax(0,1fr)_minmax(0,2fr)]">
      <div>
        <h2 className="text-base font-semibold">{title}</h2>
        {subtitle && <p className="text-sm text-muted-foreground">{subtitle}</p>}
      </div>
      <div className="flex min-w-0 flex-col gap-5">{children}</div>
    </section>
  );
}

function Field({ label, hint, children }: { label: string; hint: string; children: (id: string) => ReactNode }) {
  const id = useId();
  return (
    <div className="flex flex-col gap-1.5 text-sm font-medium">
      <label htmlFor={id}>{label}</label>
      {children(id)}
      <p className="text-xs font-normal text-muted-foreground">{hint}</p>
    </div>
  );
}

function PictureDrop({ label, shown, onChoose }: { label: string; shown: string | null; onChoose: (f: File) => void }) {
  const { getRootProps, getInputProps, isDragActive } = useDropzone({
    accept: PICTURE_TYPES,
    maxFiles: 1,
    multiple: false,
    onDrop: (accepted) => {
      const [file] = accepted;
      if (file) onChoose(file);
    },
  });
  return (
    <div className="flex flex-col gap-1.5 text-sm font-medium">
      <span>{label}</span>
      <div
        {...getRootProps({
          "aria-label": label,
          className: cn(
            "flex size-32 cursor-pointer items-center justify-center overflow-hidden rounded-lg border-2 border-dashed",
            isDragActive ? "border-blue-500 bg-blue-50" : "border-gray-300 hover:border-gray-400",
          ),
        })}
      >
        <input {...getInputProps({ "aria-label": `${label} file` })} />
        {shown ? (
          <img src={shown} alt={label} className="size-full object-cover" />
        ) : (
          <ImageIcon className="size-8 text-gray-400" aria-hidden />
        )}
      </div>
    </div>
  );
}

/** The delete flow: the list is patched and the user is at "/dc" before the box answers. */
function useCollectionDelete(vector: Collection) {
  const t = useLanguage();
  const utils = useCallUtils();
  const navigate = useNavigate();
  const back = `/dc/vector/${vector.id}`;
  return useCallMutation<DeleteCollectionInput, unknown, { write: OptimisticWrite }>(vectorApi.delete, {
    onMutate: async ({ id }) => {
      const write = await optimisticChange(vectorApi.getAll, undefined, (old) => old.filter((c) => c.id !== id)).apply(
        utils,
      );
      void navigate("/dc");
      return { write };
    },
    onSuccess: (answer, _input, context) => {
      if (isCollectionDeleted(answer)) {
        toast.success("Vector database deleted successfully");
        return;
      }
      // Refused: the collection is still there.
      context.write.restore();
      toast.error(t.vector.settings.deleteError);
      void navigate(back);
    },
    onError: (_error, _input, context) => {
      context?.write.restore();
      toast.error("Failed to delete vector database");
      void navigate(back);
    },
    onSettled: () => void utils.invalidate(vectorApi.getAll),
  });
}

export function PageSettings({ vector }: { vector: Collection }) {
  const t = useLanguage();
  const s = t.vector.settings;
  const utils = useCallUtils();
  const upload = useUpload();
  const [name, setName] = useState(vector.name ?? "");
  const [desc, setDesc] = useState(vector.desc ?? "");
  const [bio, setBio] = useState(vector.bio ?? "");
  const [folder, setFolder] = useState(vector.folder ?? "");
  const [folderMessage, setFolderMessage] = useState("");
  const [picture, setPicture] = useState<{ file: File; preview: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [confirming, setConfirming] = useState(false);

  useEffect(() => () => void (picture && URL.revokeObjectURL(picture.preview)), [picture]);

  const update = useVectorUpdate();
  const check = useVectorCheckfolder();
  const sync = useVectorSyncFolder({
    onSuccess: (answer) => {
      const files = (answer as { files?: unknown } | null)?.files;
      toast.success(typeof files === "number" ? `Sincronizzazione avviata: ${files} file` : "Sincronizzazione avviata");
    },
    onError: (error) =>
      toast.error("Errore nel sincronizzare la cartella", error.message ? { description: error.message } : {}),
  });
  const remove = useCollectionDelete(vector);
  const stats = useVectorGetStats(vector.id, { enabled: confirming });

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    let image = vector.image ?? null;
    if (picture) {
      const stored = await upload(picture.file, vector.id, "vectorImage/");
      if (!stored) {
        toast.error("Errore nel caricamento del file");
        setSaving(false);
        return;
      }
      image = stored.key;
    }
    try {
      await update.mutateAsync({
        name,
        desc,
        bio,
        id: vector.id,
        image,
        topK: vector.topK ?? DEFAULT_TOP_K,
        folder,
      });
      toast.success("Settings saved successfully");
      void utils.invalidate(vectorApi.get, vector.id, { exact: true });
      void utils.invalidate(vectorApi.getAll);
    } catch (error) {
      console.error("Failed to save settings:", error);
      toast.error("Failed to save settings");
    } finally {
      setSaving(false);
    }
  };

  const checkFolder = () => {
    const path = folder.trim();
    if (path === "" || check.isPending) return;
    check.mutate(path, {
      onSuccess: (result) => {
        const outcome = folderCheckOutcome(result, path);
        if (outcome.found) toast.success("Folder found");
        setFolderMessage(outcome.message);
      },
      onError: (error) => {
        console.error("Folder check failed:", error);
        setFolderMessage("Folder not found");
      },
    });
  };

  const syncFolder = () => {
    const path = folder.trim();
    if (path === "") {
      toast.error("Errore nel sincronizzare la cartella");
      return;
    }
    sync.mutate({ folder: path, collection: vector.id });
  };

  const fileCount = stats.data?.fileInTotal;
  const collectionName = vector.name || vector.id;

  return (
    <form data-slot="vector-settings" className="flex h-svh w-full flex-col" onSubmit={(e) => void save(e)}>
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 px-3">
        <SidebarTrigger />
        <h1 className="text-sm font-medium text-gray-900">{s.title}</h1>
        <SaveButton type="submit" className="ml-auto" saving={saving} text={s.save} />
      </header>
      <div className="flex-1 overflow-y-auto px-6 md:px-10">
        <Link
          to={`/dc/vector/${vector.id}`}
          aria-label="Back to the collection"
          className="mt-6 inline-flex size-8 items-center justify-center rounded-md hover:bg-gray-100"
        >
          <ArrowLeftIcon className="size-5" />
        </Link>

        <Section title={s.general} subtitle={s.generalSubtitle}>
          <PictureDrop
            label={s.icon}
            shown={picture?.preview ?? vector.imageLink ?? null}
            onChoose={(file) => setPicture({ file, preview: URL.createObjectURL(file) })}
          />
          <Field label={s.name.title} hint={s.name.description}>
            {(id) => <Input id={id} value={name} onChange={(e) => setName(e.target.value)} />}
          </Field>
          <Field label={s.description.title} hint={s.description.description}>
            {(id) => <Input id={id} value={desc} onChange={(e) => setDesc(e.target.value)} />}
          </Field>
          <Field label={s.bio.title} hint={s.bio.description}>
            {(id) => (
              <textarea
                id={id}
                value={bio}
                rows={5}
                onChange={(e) => setBio(e.target.value)}
                className="rounded-md border border-input bg-transparent px-3 py-2 text-sm font-normal shadow-xs outline-none focus-visible:border-ring focus-visible:ring-[3px] focus-visible:ring-ring/50"
              />
            )}
          </Field>
        </Section>

        <Section title="Sync Folder" subtitle="Define a folder we will automatically chack for updates">
          <div className="flex flex-col gap-1.5 text-sm font-medium">
            <label htmlFor="vector-settings-folder">Folder to check</label>
            <div className="flex gap-2">
              <Input
                id="vector-settings-folder"
                value={folder}
                placeholder="/shared/documents"
                onChange={(e) => {
                  setFolder(e.target.value);
                  setFolderMessage("");
                }}
              />
              <Button
                type="button"
                variant="outline"
                aria-label="Check folder"
                disabled={check.isPending}
                onClick={checkFolder}
              >
                {check.isPending ? (
                  <Loader2Icon className="animate-spin" aria-hidden />
                ) : (
                  <FolderSearchIcon aria-hidden />
                )}
              </Button>
            </div>
            <p data-slot="folder-message" aria-live="polite" className="text-xs font-normal text-muted-foreground">
              {folderMessage || "Insert a valid folder"}
            </p>
          </div>
          <Button type="button" variant="outline" className="self-start" disabled={sync.isPending} onClick={syncFolder}>
            {sync.isPending ? <Loader2Icon className="animate-spin" aria-hidden /> : <RefreshCwIcon aria-hidden />}
            Sync folder
          </Button>
        </Section>

        <div className="border-b border-gray-100 py-8">
          <ShareSection tableId={vector.id} table="vector" />
        </div>

        <div className="py-8">
          <DeleteButton
            title={s.delete}
            subtitle={s.deleteSubtitle}
            text={s.deleteButton}
            deleting={remove.isPending}
            onClick={() => setConfirming(true)}
          />
        </div>
      </div>

      <Dialog open={confirming} onOpenChange={setConfirming}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{`Delete ${collectionName}?`}</DialogTitle>
            <DialogDescription>
              {typeof fileCount === "number"
                ? `"${collectionName}" and its ${fileCount} ${fileCount === 1 ? "file" : "files"} will be deleted. This cannot be undone.`
                : `"${collectionName}" and all its files will be deleted. This cannot be undone.`}
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button
              type="button"
              variant="destructive"
              onClick={() => {
                setConfirming(false);
                remove.mutate({ id: vector.id, emdegging: vector.embedding || "V2" });
              }}
            >
              Delete
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </form>
  );
}

export default PageVectorSettings;
