// "/dc/documentemplate/:templateId/settings": the template's picture, name, description and bio,
// its sharing, and its deletion.

import { ArrowLeftIcon, ImageIcon, UploadIcon } from "lucide-react";
import { useEffect, useState, type FormEvent } from "react";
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
import {
  docTemplateApi,
  useDocTemplateDelete,
  useDocTemplateGet,
  useDocTemplateUpdate,
} from "@/core/api/procedures/doc-template";
import { useUpload } from "@/core/api/useUpload";
import { useCallUtils } from "@/core/api/utils";
import { useLanguage } from "@/core/i18n/useLanguage";
import { toast } from "@/core/shell/toast";
import { ShareSection } from "../sharing/ShareSection";
import type { TemplateRecord } from "./PageDocTemplate";

export const PICTURE_PATH = "docImage/";
export const SAVED_MARK_MS = 2000;

export function PageDocTemplateSettings() {
  const { templateId } = useParams();
  if (!templateId) return null;
  return <TemplateSettings key={templateId} templateId={templateId} />;
}

function TemplateSettings({ templateId }: { templateId: string }) {
  const template = useDocTemplateGet<TemplateRecord>(templateId);
  if (template.isLoading) return <LoadingPage />;
  if (template.isError || !template.data) return <NoneFallback type="Template" />;
  return <PageSettings template={template.data} />;
}

function Row({ title, description, children }: { title: string; description: string; children: React.ReactNode }) {
  return (
    <div className="grid gap-3 md:grid-cols-[minmax(0,1fr)_minmax(0,2fr)]">
      <div>
        <h3 className="text-sm font-medium">{title}</h3>
        <p className="text-sm text-gray-500">{description}</p>
      </div>
      <div>{children}</div>
    </div>
  );
}

function PictureDrop({
  picture,
  label,
  onChoose,
}: {
  picture: string | null;
  label: string;
  onChoose: (file: File) => void;
}) {
  const { getRootProps, getInputProps, isDragActive } = useDropzone({
    accept: { "image/jpeg": [".jpg", ".jpeg"], "image/png": [".png"] },
    multiple: false,
    maxFiles: 1,
    onDrop: (accepted) => {
      const [file] = accepted;
      if (file) onChoose(file);
    },
  });
  return (
    <div
      {...getRootProps({
        "aria-label": label,
        className: cn(
          "relative flex size-32 cursor-pointer items-center justify-center overflow-hidden rounded-xl border-2 border-dashed transition-colors",
          isDragActive ? "border-violet-400 bg-violet-50" : "border-gray-300 hover:border-gray-400",
        ),
      })}
    >
      <input {...getInputProps({ "aria-label": `${label} file` })} />
      {picture ? (
        <img src={picture} alt={label} className="size-full object-cover" />
      ) : isDragActive ? (
        <ImageIcon className="size-8 text-violet-500" aria-hidden />
      ) : (
        <UploadIcon className="size-8 text-gray-400" aria-hidden />
      )}
    </div>
  );
}

/** The settings form; only the save button submits it. */
export function PageSettings({ template }: { template: TemplateRecord }) {
  const t = useLanguage().docTemplate.settings;
  const navigate = useNavigate();
  const upload = useUpload();
  const utils = useCallUtils();
  const [name, setName] = useState(template.name ?? "");
  const [desc, setDesc] = useState(template.desc ?? "");
  const [bio, setBio] = useState(template.bio ?? "");
  const [touched, setTouched] = useState(false);
  const [picture, setPicture] = useState<{ file: File; preview: string } | null>(null);
  const [saving, setSaving] = useState(false);
  const [savedMark, setSavedMark] = useState(false);
  const [confirming, setConfirming] = useState(false);

  // A later answer fills the form unless the user already changed it.
  useEffect(() => {
    if (touched) return;
    setName(template.name ?? "");
    setDesc(template.desc ?? "");
    setBio(template.bio ?? "");
  }, [template, touched]);

  useEffect(() => () => void (picture && URL.revokeObjectURL(picture.preview)), [picture]);

  useEffect(() => {
    if (!savedMark) return;
    const timer = setTimeout(() => setSavedMark(false), SAVED_MARK_MS);
    return () => clearTimeout(timer);
  }, [savedMark]);

  const update = useDocTemplateUpdate();
  const remove = useDocTemplateDelete({
    onSuccess: () => {
      setConfirming(false);
      void utils.invalidate(docTemplateApi.getAll);
      void navigate("/dc");
    },
    onError: (error) => toast.error(error.message || "The template could not be deleted"),
  });

  const edit =
    <T,>(set: (value: T) => void) =>
    (value: T) => {
      setTouched(true);
      set(value);
    };

  const save = async (event: FormEvent) => {
    event.preventDefault();
    if (saving) return;
    setSaving(true);
    try {
      let image = template.image ?? null;
      if (picture) {
        const stored = await upload(picture.file, template.id, PICTURE_PATH);
        if (!stored) {
          toast.error("Errore nel caricamento del file");
          return;
        }
        image = stored.key;
      }
      await update.mutateAsync({ id: template.id, name, desc, bio, shared: template.shared ?? false, image });
      setPicture(null);
      setTouched(false);
      setSavedMark(true);
      void utils.invalidate(docTemplateApi.get, template.id);
      void utils.invalidate(docTemplateApi.getAll);
    } catch (error) {
      toast.error(error instanceof Error && error.message ? error.message : "The settings were not saved");
    } finally {
      setSaving(false);
    }
  };

  return (
    <form
      data-slot="doc-template-settings"
      onSubmit={(event) => void save(event)}
      className="flex h-svh w-full flex-col"
    >
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 px-3">
        <SidebarTrigger />
        <h1 className="text-sm font-medium text-gray-900">{t.title}</h1>
        <SaveButton type="submit" className="ml-auto" saving={saving} success={savedMark} text={t.save} />
      </header>
      <div className="flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-5xl flex-col gap-10 px-6 py-6">
          <Button asChild variant="ghost" size="icon">
            <Link to={`/dc/documentemplate/${template.id}`} aria-label="Back to the template">
              <ArrowLeftIcon aria-hidden />
            </Link>
          </Button>

          <section className="flex flex-col gap-6">
            <div>
              <h2 className="text-lg font-semibold">{t.general}</h2>
              <p className="text-sm text-gray-500">{t.generalSubtitle}</p>
            </div>
            <Row title={t.icon} description="JPG, JPEG or PNG">
              <PictureDrop
                label={t.icon}
                picture={picture?.preview ?? template.imageLink ?? null}
                onChoose={(file) => setPicture({ file, preview: URL.createObjectURL(file) })}
              />
            </Row>
            <Row title={t.name.title} description={t.name.description}>
              <Input aria-label={t.name.title} value={name} onChange={(e) => edit(setName)(e.target.value)} />
            </Row>
            <Row title={t.description.title} description={t.description.description}>
              <Input aria-label={t.description.title} value={desc} onChange={(e) => edit(setDesc)(e.target.value)} />
            </Row>
            <Row title={t.bio.title} description={t.bio.description}>
              <textarea
                aria-label={t.bio.title}
                value={bio}
                rows={5}
                onChange={(e) => edit(setBio)(e.target.value)}
                className="w-full rounded-md border border-input bg-transparent px-3 py-2 text-sm shadow-xs outline-none focus-visible:border-ring"
              />
            </Row>
          </section>

          <ShareSection tableId={template.id} table="documentTemplate" title={t.share} subtitle={t.shareSubtitle} />

          <DeleteButton
            title={t.delete}
            subtitle={t.deleteSubtitle}
            text={t.deleteButton}
            deleting={remove.isPending}
            onClick={() => setConfirming(true)}
          />
        </div>
      </div>

      <Dialog open={confirming} onOpenChange={(open) => !remove.isPending && setConfirming(open)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Delete this template?</DialogTitle>
            <DialogDescription>
              {`"${template.name ?? ""}", its sections and its generations will be deleted. This cannot be undone.`}
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button type="button" variant="outline" disabled={remove.isPending} onClick={() => setConfirming(false)}>
              Cancel
            </Button>
            <Button
              type="button"
              variant="destructive"
              disabled={remove.isPending}
              onClick={() => remove.mutate(template.id)}
            >
              {remove.isPending ? "Deleting..." : t.deleteButton}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </form>
  );
}

export default PageDocTemplateSettings;
