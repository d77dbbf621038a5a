// "/dc/documentemplate/:templateId": a template's sections, edited in place and saved by themselves,
// and the extraction of sections from existing documents.

import { CheckIcon, CopyIcon, Loader2Icon, PlusIcon, SaveIcon, SettingsIcon, SparklesIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { Link, useParams } from "react-router";
import { Button } from "@/components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { LoadingPage } from "@/components/LoadingPage";
import { NoneFallback } from "@/components/NoneFallback";
import { SidebarTrigger } from "@/components/sidebar";
import { cn } from "@/components/utils";
import { useCallClient } from "@/core/api/call-context";
import { chatApi, useChatBsonmutation } from "@/core/api/procedures/chat";
import { docTemplateApi, useDocTemplateGet } from "@/core/api/procedures/doc-template";
import type { DocumentTemplate } from "@/core/api/procedures/records";
import { useCallUtils } from "@/core/api/utils";
import { promtFromDb } from "@/core/prompt/prompt-document";
import { toast } from "@/core/shell/toast";
import { ExtractionPanel } from "./ExtractionPanel";
import { SectionCard, type FieldKind } from "./SectionCard";
import {
  contentNumbers,
  newContentSection,
  newField,
  newGuidelinesSection,
  orderSections,
  sectionHasContent,
  sectionsText,
  type Section,
  type SectionField,
} from "./sections";
import type { TemplateSaveState } from "./template-autosave";
import { useTemplateAutosave } from "./useTemplateAutosave";
import { useTemplateExtraction } from "./useTemplateExtraction";

/** The template record as the page reads it, with the version its section list has on the box. */
export type TemplateRecord = DocumentTemplate & {
  version?: number | null;
  bio?: string | null;
  shared?: boolean | null;
  imageLink?: string | null;
};

const versionOf = (template: TemplateRecord | null | undefined): number | undefined =>
  typeof template?.version === "number" ? template.version : undefined;

/** Stored prompts in their older forms (HTML, the list form) become the editor's document text. */
function withEditorPrompt(section: Section): Section {
  const prompt = section.prompt;
  if (prompt.trim() === "") return section;
  try {
    const parsed: unknown = JSON.parse(prompt);
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) return section;
  } catch {
    // Not JSON: converted below.
  }
  return { ...section, prompt: JSON.stringify(promtFromDb(prompt)) };
}

/** The page's list from a stored template. */
export function sectionsFrom(template: TemplateRecord): Section[] {
  return orderSections(template.sectionGroups ?? [], template.id).map(withEditorPrompt);
}

export function PageDocTemplate() {
  const { templateId } = useParams();
  if (!templateId) return null;
  return <DocTemplate key={templateId} templateId={templateId} />;
}

export function DocTemplate({ templateId }: { templateId: string }) {
  const template = useDocTemplateGet<TemplateRecord>(templateId);
  // Which body opens is decided by the first answer: a later refetch never swaps it.
  const [first, setFirst] = useState<TemplateRecord | null>(null);
  useEffect(() => {
    if (!first && template.data) setFirst(template.data);
  }, [first, template.data]);
  if (template.isLoading || (template.data && !first)) return <LoadingPage />;
  if (!first) return <NoneFallback type="Template" />;
  const latest = template.data ?? first;
  if ((first.sectionGroups ?? []).length > 0) return <DocTemplateFromDb template={latest} first={first} />;
  return <DocTemplateInit template={latest} />;
}

export function DocTemplateFromDb({ template, first }: { template: TemplateRecord; first: TemplateRecord }) {
  const [initial] = useState(() => sectionsFrom(first));
  return <DocTemplateCp template={template} initial={initial} initialVersion={versionOf(first)} saved />;
}

/** A template without sections starts with its guidelines section, saved at once. */
export function DocTemplateInit({ template }: { template: TemplateRecord }) {
  const client = useCallClient();
  const [initial, setInitial] = useState<Section[] | null>(null);
  const [failed, setFailed] = useState<string | null>(null);
  const [attempt, setAttempt] = useState(0);
  useEffect(() => {
    let live = true;
    // A fresh id per template: the cached `chat.bson` would hand every new template the same one.
    chatApi.bson
      .call(client, undefined)
      .then((id) => {
        if (live) setInitial([newGuidelinesSection(id, template.id, Date.now())]);
      })
      .catch((error: unknown) => {
        if (live) setFailed(error instanceof Error && error.message ? error.message : "Failed to start the template");
      });
    return () => {
      live = false;
    };
  }, [client, template.id, attempt]);
  if (failed)
    return (
      <div role="alert" className="flex h-svh flex-col items-center justify-center gap-3 text-sm">
        <p>{failed}</p>
        <Button
          variant="outline"
          onClick={() => {
            setFailed(null);
            setAttempt((n) => n + 1);
          }}
        >
          Retry
        </Button>
      </div>
    );
  if (!initial) return <LoadingPage />;
  return <DocTemplateCp template={template} initial={initial} initialVersion={versionOf(template)} saved={false} />;
}

function SaveStatus({ state, onRetry }: { state: TemplateSaveState; onRetry: () => void }) {
  if (state.status === "error")
    return (
      <button
        type="button"
        data-slot="save-status"
        data-status="error"
        title={state.error ?? undefined}
        onClick={onRetry}
        className="rounded-md bg-red-50 px-2 py-1 text-xs font-medium text-red-700 hover:bg-red-100"
      >
        not saved
      </button>
    );
  const text = state.status === "saving" ? "Saving..." : state.status === "saved" ? "Saved" : "";
  return (
    <span data-slot="save-status" data-status={state.status} className="text-xs text-gray-500" aria-live="polite">
      {text}
    </span>
  );
}

function ConflictNotice({ refused, onDismiss }: { refused: Section[]; onDismiss: () => void }) {
  const text = useMemo(() => sectionsText(refused), [refused]);
  const [copied, setCopied] = useState(false);
  return (
    <div
      role="alert"
      data-slot="conflict-notice"
      className="flex flex-col gap-3 rounded-xl border border-amber-300 bg-amber-50 p-4 text-sm"
    >
      <p className="font-medium text-amber-900">
        Someone else saved this template in the meantime. Their newer version is loaded below; your changes were not
        saved. Copy them from here to add them again.
      </p>
      <textarea
        readOnly
        aria-label="Your unsaved changes"
        value={text}
        rows={Math.min(12, text.split("\n").length + 1)}
        className="w-full rounded-md border border-amber-200 bg-white p-2 font-mono text-xs"
      />
      <div className="flex gap-2">
        <Button
          type="button"
          size="sm"
          variant="outline"
          onClick={() =>
            void navigator.clipboard.writeText(text).then(
              () => setCopied(true),
              () => toast.error("Copying failed: select the text and copy it by hand"),
            )
          }
        >
          {copied ? <CheckIcon aria-hidden /> : <CopyIcon aria-hidden />}
          {copied ? "Copied" : "Copy"}
        </Button>
        <Button type="button" size="sm" variant="ghost" onClick={onDismiss}>
          Dismiss
        </Button>
      </div>
    </div>
  );
}

/** The editor body: header, extraction panel, section cards and "Add New Section". */
export function DocTemplateCp({
  template,
  initial,
  initialVersion,
  saved,
}: {
  template: TemplateRecord;
  initial: Section[];
  initialVersion: number | undefined;
  saved: boolean;
}) {
  const templateId = template.id;
  const utils = useCallUtils();
  const freshId = useChatBsonmutation();
  const [sections, setSections] = useState<Section[]>(initial);
  // Cards are rebuilt when the list is replaced from the box, so no editor keeps older text.
  const [generation, setGeneration] = useState(0);
  const [refused, setRefused] = useState<Section[] | null>(null);
  const [confirming, setConfirming] = useState<string | null>(null);

  const replaceFromBox = useRef<() => Promise<void>>(() => Promise.resolve());
  const { autosave, state } = useTemplateAutosave(templateId, (list) => {
    setRefused(list);
    void replaceFromBox.current();
  });

  replaceFromBox.current = async () => {
    const fresh = await utils.fetch<string, TemplateRecord>(docTemplateApi.get, templateId, { staleTime: 0 });
    if (!fresh) return;
    const list = sectionsFrom(fresh);
    autosave.reset(list, versionOf(fresh), true);
    setSections(list);
    setGeneration((n) => n + 1);
  };

  const extraction = useTemplateExtraction(templateId, initialVersion, {
    version: () => autosave.version,
    beforeStart: async () => {
      await autosave.flush();
      autosave.pause();
    },
    onWritten: async () => {
      void utils.invalidate(docTemplateApi.getAll);
      try {
        await replaceFromBox.current();
      } finally {
        autosave.resume();
      }
    },
    onEnded: () => autosave.resume(),
  });
  const paused = extraction.running;

  useEffect(() => {
    autosave.reset(initial, initialVersion, saved);
    // A restored extraction is still writing the sections: nothing is saved until it ends.
    if (paused) autosave.pause();
    // Only on opening: later lists arrive through `change` and `reset`.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [autosave]);

  const firstRender = useRef(true);
  useEffect(() => {
    if (firstRender.current) {
      firstRender.current = false;
      return;
    }
    autosave.change(sections);
  }, [autosave, sections]);

  const guidelinesRef = useRef<readonly SectionField[]>([]);
  guidelinesRef.current = sections.find((s) => s.top)?.integration ?? [];
  const guidelinesFields = useCallback(() => guidelinesRef.current, []);

  const onChange = useCallback((id: string, change: (section: Section) => Section) => {
    setSections((list) => list.map((s) => (s.id === id ? change(s) : s)));
  }, []);

  const remove = useCallback((id: string) => setSections((list) => list.filter((s) => s.id !== id)), []);
  const sectionsRef = useRef(sections);
  sectionsRef.current = sections;
  const onDelete = useCallback(
    (id: string) => {
      const section = sectionsRef.current.find((s) => s.id === id);
      if (section && sectionHasContent(section)) setConfirming(id);
      else remove(id);
    },
    [remove],
  );

  // The mutation's result is a new object on every render: read through a ref, so that the cards'
  // callbacks keep their identity and a keystroke redraws only the card typed in.
  const freshIdRef = useRef(freshId);
  freshIdRef.current = freshId;
  const takeId = useCallback(async (): Promise<string | null> => {
    try {
      return await freshIdRef.current.mutateAsync();
    } catch (error) {
      toast.error(error instanceof Error && error.message ? error.message : "Could not reach the box, try again");
      return null;
    }
  }, []);

  const onAddField = useCallback(
    async (id: string, kind: FieldKind) => {
      const fieldId = await takeId();
      if (!fieldId) return;
      const field = newField(fieldId, Date.now());
      setSections((list) => list.map((s) => (s.id === id ? { ...s, [kind]: [...s[kind], field] } : s)));
    },
    [takeId],
  );
  const addField = useCallback((id: string, kind: FieldKind) => void onAddField(id, kind), [onAddField]);

  const addSection = async () => {
    const id = await takeId();
    if (!id) return;
    setSections((list) => [...list, newContentSection(id, templateId, list.length, Date.now())]);
  };

  const numbers = useMemo(() => contentNumbers(sections), [sections]);
  const saving = state.status === "saving";

  return (
    <div data-slot="doc-template" className="flex h-svh w-full flex-col">
      <header className="flex h-[60px] shrink-0 items-center gap-2 border-b border-gray-100 px-3">
        <SidebarTrigger />
        <h1 className="min-w-0 truncate text-sm font-medium text-gray-900">{template.name}</h1>
        <div className="ml-auto flex items-center gap-2">
          <SaveStatus state={state} onRetry={() => void autosave.save()} />
          <Button type="button" variant="outline" size="sm" onClick={extraction.toggleShown}>
            <SparklesIcon aria-hidden />
            {extraction.shown ? "Hide Extract UI" : "Extract from Document"}
          </Button>
          <Button
            type="button"
            variant="ghost"
            size="icon"
            aria-label="Save template"
            disabled={saving || paused}
            aria-busy={saving || undefined}
            onClick={() => void autosave.save()}
          >
            {saving ? <Loader2Icon className="animate-spin" aria-hidden /> : <SaveIcon aria-hidden />}
          </Button>
          <Button asChild variant="ghost" size="icon">
            <Link to={`/dc/documentemplate/${templateId}/settings`} aria-label="Template settings">
              <SettingsIcon aria-hidden />
            </Link>
          </Button>
        </div>
      </header>

      <div className="flex-1 overflow-y-auto">
        <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 px-4 py-6 md:px-8">
          {refused && <ConflictNotice refused={refused} onDismiss={() => setRefused(null)} />}
          {extraction.shown && <ExtractionPanel extraction={extraction} />}
          {paused && (
            <p role="status" className="rounded-md bg-violet-50 px-3 py-2 text-sm text-violet-800">
              Editing is paused while the box writes the sections from your documents.
            </p>
          )}
          <div
            data-slot="section-list"
            inert={paused}
            className={cn("flex flex-col gap-6", paused && "pointer-events-none opacity-60")}
          >
            {sections.map((section) => (
              <SectionCard
                key={`${generation}-${section.id}`}
                section={section}
                number={numbers.get(section.id)}
                guidelinesFields={guidelinesFields}
                onChange={onChange}
                onDelete={onDelete}
                onAddField={addField}
                editable={!paused}
              />
            ))}
            <Button
              type="button"
              variant="outline"
              className="self-center"
              disabled={paused}
              onClick={() => void addSection()}
            >
              <PlusIcon aria-hidden />
              Add New Section
            </Button>
          </div>
        </div>
      </div>

      <Dialog open={confirming !== null} onOpenChange={(open) => !open && setConfirming(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Delete this section?</DialogTitle>
            <DialogDescription>
              {`Section ${confirming ? numbers.get(confirming) : ""} and everything written in it will be removed from the template.`}
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirming(null)}>
              Cancel
            </Button>
            <Button
              variant="destructive"
              onClick={() => {
                if (confirming) remove(confirming);
                setConfirming(null);
              }}
            >
              Delete Section
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}

export default PageDocTemplate;
