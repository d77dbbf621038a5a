// "/dc/documentemplate/:templateId/create/:generationId": fill a template in (answers, key points,
// documents for its upload slots) and have the box write the document, then open it in the editor.
import { FlaskConical, Loader2, Pen, Send, Settings, Trash2, Wand2 } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent } from "react";
import { Link, useNavigate, useParams } from "react-router";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/card";
import { LoadingPage } from "@/components/LoadingPage";
import { NoneFallback } from "@/components/NoneFallback";
import { SidebarTrigger } from "@/components/sidebar";
import { cn } from "@/components/utils";
import { authenticatedRequest } from "@/core/api/auth";
import { useChatBson, useChatBsonmutation } from "@/core/api/procedures/chat";
import { useDocTemplateGet } from "@/core/api/procedures/doc-template";
import {
  docTemplateInvocationApi,
  useDocTemplateInvocationCreateFile,
  useDocTemplateInvocationDeleteFile,
  useDocTemplateInvocationGetInvocation,
  useDocTemplateInvocationUpsetInvocation,
} from "@/core/api/procedures/doc-template-invocation";
import { editorApi } from "@/core/api/procedures/editor";
import type { DocumentTemplate, Invocation, TemplateSection } from "@/core/api/procedures/records";
import { useUpload } from "@/core/api/useUpload";
import { useCallUtils } from "@/core/api/utils";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import type { TaskUpdate } from "@/core/realtime/events";
import { useDeepLink } from "@/core/session/DeepLinkProvider";
import { useContextSession } from "@/core/session/SessionProvider";
import { toast } from "@/core/shell/toast";
import {
  ArrayToMap,
  ArrayToMapFile,
  byTime,
  explanationText,
  fileState,
  initialName,
  mapToArray,
  orderedSections,
  percentage,
  storageName,
  storedFileName,
  type SlotState,
  type SnapshotFile,
} from "./helpers";
import { forgetTask, rememberedTask, rememberTask } from "./task-memory";
import { useGenerationProgress } from "./useGenerationProgress";

export const AUTOSAVE_DELAY_MS = 1000;
/** How often the snapshot is read again while one of its documents is being processed. */
export const DOCUMENT_POLL_MS = 1500;

export const TEXTS = {
  uploadFailed: "Errore nel caricamento del file. Riprova più tardi.",
  saveFailed: "🥲 Ops qualcosa è andato storto riprova più tardi. Errore nel salvataggio dei dati.",
  generationFailed: "🥲 Ops qualcosa è andato storto riprova più tardi. Errore nella generazione del documento.",
  preparing: "Preparing document generation...",
  started: "Document generation started. You will receive real-time updates...",
  startedToast: "Document generation started! You will be redirected when complete.",
  connected: "Connected to server, monitoring progress...",
  retrying: "Connection failed, retrying...",
  processing: "Processing...",
  completed: "Document generation completed successfully!",
  taskFailed: "Document generation failed",
  connectionLost:
    "Connection to the box lost: the progress of the generation can no longer be followed. Reopen this page to see it again.",
  documentsPending: "Wait until every document is uploaded and processed before generating.",
} as const;

type SnapshotRecord = Invocation & { files?: SnapshotFile[] | null; argumentation?: unknown };

interface Slot {
  id: string;
  vectorId: string;
  explanation: string;
}

interface Field {
  id: string;
  time?: unknown;
  name?: string | null;
}

export interface Progress {
  status: string;
  message: string;
  currentSection?: number;
  totalSections?: number;
  sectionName?: string;
}

type TemplateRecord = DocumentTemplate & {
  DocumentTemplateOnVector?: {
    id: string;
    static?: boolean | null;
    vectorId?: string | null;
    Vector?: { id?: string | null; desc?: unknown } | null;
  }[];
};

export function PageDocTemplateCreate() {
  const { templateId, generationId } = useParams();
  if (!templateId || !generationId) return null;
  return <GenerationLoader key={`${templateId}/${generationId}`} templateId={templateId} routeId={generationId} />;
}

function GenerationLoader({ templateId, routeId }: { templateId: string; routeId: string }) {
  const bson = useChatBson(routeId);
  const template = useDocTemplateGet<TemplateRecord>(templateId, { refetchOnMount: "always" });
  const snapshot = useDocTemplateInvocationGetInvocation<SnapshotRecord | null | undefined>(routeId, {
    refetchInterval: (query) => {
      const data: SnapshotRecord | null | undefined = query.state.data;
      const files = data?.files ?? [];
      return files.some((f) => fileState(f.file?.status) === "progress") ? DOCUMENT_POLL_MS : false;
    },
  });

  // The inputs start from the snapshot as the box has it now, not from an older copy in the cache.
  if (bson.isError)
    return (
      <p role="alert" className="p-6 text-sm text-red-600">
        {`Impossibile aprire la generazione: ${bson.error.message}`}
      </p>
    );
  if (!bson.data || !template.isFetchedAfterMount || !snapshot.isFetchedAfterMount) return <LoadingPage />;
  if (!template.data) return <NoneFallback type="Template" />;
  return (
    <CreateDocTemplate
      key={bson.data}
      templateId={templateId}
      generationId={bson.data}
      template={template.data}
      snapshot={snapshot.data ?? null}
    />
  );
}

export interface CreateDocTemplateProps {
  templateId: string;
  generationId: string;
  template: TemplateRecord;
  snapshot: SnapshotRecord | null;
}

export function CreateDocTemplate({ templateId, generationId, template, snapshot }: CreateDocTemplateProps) {
  const navigate = useNavigate();
  const utils = useCallUtils();
  const upload = useUpload();
  const { boxAddress } = useBoxAddress();
  const { token } = useDeepLink();
  const { session } = useContextSession();
  const userId = typeof session?.user?.id === "string" ? session.user.id : "";

  const sections = useMemo(() => orderedSections(template.sectionGroups ?? []), [template.sectionGroups]);
  const slots = useMemo<Slot[]>(
    () =>
      (template.DocumentTemplateOnVector ?? [])
        .filter((link) => link.static === false || link.static == null)
        .map((link) => ({
          id: link.id,
          vectorId: link.Vector?.id ?? link.vectorId ?? "",
          explanation: explanationText(link.Vector?.desc),
        })),
    [template.DocumentTemplateOnVector],
  );

  // Taken once per generation id: later reads of the snapshot never replace what was typed since.
  const [answers, setAnswers] = useState<Record<string, string>>(() => ArrayToMap(snapshot?.response, "response"));
  const [checked, setChecked] = useState<Record<string, boolean>>(() =>
    ArrayToMap(snapshot?.argumentation ?? snapshot?.argument, "checked"),
  );
  const [name, setName] = useState(() => initialName(snapshot?.name, sections));
  const [slotState, setSlotState] = useState<Record<string, SlotState>>(() => ArrayToMapFile(snapshot?.files));
  // Saving and generating are apart: a save ending mid-generation must not free the send button.
  const [saving, setSaving] = useState(false);
  const [generating, setGenerating] = useState(() => rememberedTask(generationId) !== null);
  const [taskId, setTaskId] = useState<string | null>(() => rememberedTask(generationId));
  const [progress, setProgress] = useState<Progress | null>(() =>
    rememberedTask(generationId) ? { status: "started", message: TEXTS.started } : null,
  );
  const busy = saving || generating;

  const upsert = useDocTemplateInvocationUpsetInvocation();
  const freshId = useChatBsonmutation();
  const createFile = useDocTemplateInvocationCreateFile();
  const deleteFile = useDocTemplateInvocationDeleteFile();

  const files = useMemo(() => snapshot?.files ?? [], [snapshot?.files]);
  const fileOf = useCallback((slotId: string) => files.find((f) => f.fileRef === slotId), [files]);

  const inputs = useRef({ answers, checked, name });
  inputs.current = { answers, checked, name };

  const saveInputs = useCallback(async () => {
    const { answers: a, checked: c, name: n } = inputs.current;
    return upsert.mutateAsync({
      name: n,
      docTemplateId: templateId || "new",
      generationId,
      argument: mapToArray(c, "checked"),
      response: mapToArray(a, "response"),
    });
  }, [upsert, templateId, generationId]);

  // Saves the inputs once they have been still for a second (and once on opening).
  useEffect(() => {
    if (Object.keys(answers).length === 0 && Object.keys(checked).length === 0) return;
    const timer = setTimeout(() => {
      setSaving(true);
      saveInputs()
        .catch((err: unknown) => console.error("Saving the generation inputs failed:", err))
        .finally(() => setSaving(false));
    }, AUTOSAVE_DELAY_MS);
    return () => clearTimeout(timer);
  }, [answers, checked, name, saveInputs]);

  const rereadSnapshot = useCallback(
    () => utils.invalidate(docTemplateInvocationApi.getInvocation, generationId),
    [utils, generationId],
  );

  const attach = useCallback(
    async (slot: Slot, file: File) => {
      setSlotState((s) => ({ ...s, [slot.id]: { name: file.name, vectorId: slot.vectorId, loading: true } }));
      let fileId: string | null = null;
      let recordId: string | null = null;
      try {
        fileId = await freshId.mutateAsync();
        const created = (await createFile.mutateAsync({
          docTemplateId: templateId,
          name: file.name,
          editorName: inputs.current.name,
          vectorId: slot.vectorId,
          fileId,
          status: "loading",
          invocationId: generationId,
          fileRef: slot.id,
        })) as { id?: unknown } | null | undefined;
        recordId = typeof created?.id === "string" ? created.id : null;
        const stored = await upload(file, storageName(slot.vectorId, fileId, file.name), "pdfs/");
        if (!stored) throw new Error("The document could not be stored");
        const res = await authenticatedRequest(`${boxAddress}/pdf`, {
          method: "POST",
          headers: { "Content-Type": "application/json" },
          body: JSON.stringify({ vectorId: slot.vectorId, fileId, name: storedFileName(file.name) }),
          jwtToken: token,
        });
        if (!res.ok) throw new Error(`The box refused the document (${res.status})`);
        setSlotState((s) => (s[slot.id] ? { ...s, [slot.id]: { ...s[slot.id]!, loading: false } } : s));
      } catch (err) {
        console.error("Attaching the document failed:", err);
        // A record left behind would stay "loading" for good: take it away with the slot's entry.
        if (recordId && fileId) {
          await deleteFile
            .mutateAsync({ id: recordId, vectorId: slot.vectorId, fileId })
            .catch((e: unknown) => console.error("Removing the unfinished file record failed:", e));
        }
        setSlotState((s) => {
          const next = { ...s };
          delete next[slot.id];
          return next;
        });
        toast.error(TEXTS.uploadFailed);
      } finally {
        await rereadSnapshot();
      }
    },
    [freshId, createFile, deleteFile, upload, boxAddress, token, templateId, generationId, rereadSnapshot],
  );

  const remove = useCallback(
    async (slot: Slot) => {
      const record = fileOf(slot.id);
      if (!record?.fileId) return;
      const before = slotState[slot.id];
      setSlotState((s) => {
        const next = { ...s };
        delete next[slot.id];
        return next;
      });
      try {
        await deleteFile.mutateAsync({
          id: record.id,
          vectorId: before?.vectorId || record.vectorId || slot.vectorId,
          fileId: record.fileId,
        });
      } catch (err) {
        console.error("Removing the document failed:", err);
        if (before) setSlotState((s) => ({ ...s, [slot.id]: { ...before, loading: false } }));
      } finally {
        await rereadSnapshot();
      }
    },
    [fileOf, slotState, deleteFile, rereadSnapshot],
  );

  // A document still loading or being processed would be left out of the generation.
  const documentsPending = slots.some((slot) => {
    const local = slotState[slot.id];
    if (!local) return false;
    if (local.loading) return true;
    return fileState(fileOf(slot.id)?.file?.status) === "progress";
  });

  const endTask = useCallback(() => {
    forgetTask(generationId);
    setGenerating(false);
    setTaskId(null);
    setProgress(null);
  }, [generationId]);

  const generate = useCallback(async () => {
    if (busy || documentsPending) return;
    setGenerating(true);
    setProgress({ status: "starting", message: TEXTS.preparing });
    try {
      await saveInputs();
    } catch (err) {
      console.error("Saving before generating failed:", err);
      setGenerating(false);
      setProgress(null);
      toast.error(TEXTS.saveFailed);
      return;
    }
    try {
      const res = await authenticatedRequest(`${boxAddress}/api/ai/document-generation`, {
        method: "POST",
        headers: { "Content-Type": "application/json" },
        body: JSON.stringify({ id: generationId, userId }),
        jwtToken: token,
      });
      const answer = (await res.json().catch(() => null)) as { taskId?: unknown; error?: unknown } | null;
      if (!res.ok || answer?.error || typeof answer?.taskId !== "string" || answer.taskId === "")
        throw new Error(typeof answer?.error === "string" ? answer.error : `The box answered ${res.status}`);
      rememberTask(generationId, answer.taskId);
      setTaskId(answer.taskId);
      setProgress({ status: "started", message: TEXTS.started });
      toast.success(TEXTS.startedToast);
    } catch (err) {
      console.error("Starting the generation failed:", err);
      setGenerating(false);
      setProgress(null);
      toast.error(TEXTS.generationFailed);
    }
  }, [busy, documentsPending, saveInputs, boxAddress, generationId, userId, token]);

  useGenerationProgress(taskId, boxAddress, {
    onConnect: () => setProgress((p) => (p ? { ...p, message: TEXTS.connected } : p)),
    onConnectError: () => setProgress((p) => (p ? { ...p, message: TEXTS.retrying } : p)),
    onGiveUp: () => {
      // The task may still end on the box: its id stays kept, so reopening the page follows it again.
      setGenerating(false);
      setTaskId(null);
      setProgress(null);
      toast.error(TEXTS.connectionLost);
    },
    onUpdate: (update: TaskUpdate) => {
      const data = update.task_data ?? {};
      if (update.task_id) rememberTask(generationId, update.task_id);
      setProgress({
        status: update.status ?? "",
        message: typeof data.message === "string" && data.message ? data.message : TEXTS.processing,
        currentSection: data.currentSection,
        totalSections: data.totalSections,
        sectionName: data.sectionName,
      });
      if (update.status === "completed" && data.editorId) {
        endTask();
        void utils.invalidate(editorApi.getLast);
        toast.success(TEXTS.completed);
        void navigate(`/inter/editor/${data.editorId}`);
        return true;
      }
      if (update.status === "failed") {
        endTask();
        toast.error(update.error || TEXTS.taskFailed);
        return true;
      }
      return false;
    },
  });

  const guidelines = sections.find((s) => s.top);
  const content = sections.filter((s) => !s.top);

  return (
    <div data-slot="generation-page" className="relative flex h-svh w-full flex-col bg-gray-50">
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 bg-white px-3">
        <SidebarTrigger />
        <h1 className="min-w-0 truncate text-sm font-medium text-gray-900">{template.name}</h1>
        <nav aria-label="Template" className="ml-auto flex items-center gap-1">
          <Link
            to={`/dc/documentemplate/${encodeURIComponent(templateId)}/create`}
            aria-current="page"
            className="flex items-center gap-1 rounded-md bg-purple-100 px-2 py-1 text-xs font-semibold text-purple-700"
          >
            <FlaskConical aria-hidden className="size-3.5" />
            TEST
          </Link>
          <Link
            to={`/dc/documentemplate/${encodeURIComponent(templateId)}`}
            className="flex items-center gap-1 rounded-md px-2 py-1 text-xs font-semibold text-gray-600 hover:bg-gray-100"
          >
            <Pen aria-hidden className="size-3.5" />
            EDIT
          </Link>
          <Link
            to={`/dc/documentemplate/${encodeURIComponent(templateId)}/settings`}
            aria-label="Settings"
            className="rounded-md p-1.5 text-gray-600 hover:bg-gray-100"
          >
            <Settings aria-hidden className="size-4" />
          </Link>
        </nav>
      </header>

      <main className="flex-1 overflow-y-auto px-4 py-6">
        <div className="mx-auto flex w-full max-w-3xl flex-col gap-4 pb-48">
          <Card data-slot="upload-documents">
            <CardHeader>
              <CardTitle>Upload Documents</CardTitle>
              <CardDescription>Upload PDF files to provide context for document generation</CardDescription>
            </CardHeader>
            <CardContent className="flex flex-col gap-3">
              {slots.map((slot) => (
                <SlotBox
                  key={slot.id}
                  slot={slot}
                  local={slotState[slot.id]}
                  status={fileOf(slot.id)?.file?.status}
                  onAttach={(file) => void attach(slot, file)}
                  onRemove={() => void remove(slot)}
                />
              ))}
            </CardContent>
          </Card>

          {guidelines && (
            <Card data-slot="guidelines-section">
              <CardHeader>
                <CardTitle>{guidelines.name || "Top Level Section"}</CardTitle>
                <CardDescription>Base configuration for document generation</CardDescription>
              </CardHeader>
              <SectionInputs
                section={guidelines}
                answers={answers}
                checked={checked}
                onAnswer={(id, text) => setAnswers((a) => ({ ...a, [id]: text }))}
                onCheck={(id, value) => setChecked((c) => ({ ...c, [id]: value }))}
              />
              <p className="px-6 pb-4 text-xs font-semibold tracking-wide text-gray-500">Content Sections</p>
            </Card>
          )}

          {content.map((section, index) => (
            <Card key={section.id} data-slot="content-section">
              <CardHeader>
                <CardTitle className="flex items-center gap-2">
                  <span className="flex size-6 items-center justify-center rounded-full bg-purple-100 text-xs text-purple-700">
                    {index + 1}
                  </span>
                  {section.name || `Section ${index + 1}`}
                </CardTitle>
                <CardDescription>Document content section</CardDescription>
              </CardHeader>
              <SectionInputs
                section={section}
                answers={answers}
                checked={checked}
                onAnswer={(id, text) => setAnswers((a) => ({ ...a, [id]: text }))}
                onCheck={(id, value) => setChecked((c) => ({ ...c, [id]: value }))}
              />
            </Card>
          ))}
        </div>
      </main>

      <div className="absolute inset-x-0 bottom-0 border-t border-gray-200 bg-white/95 px-4 py-3 backdrop-blur">
        <div className="mx-auto flex w-full max-w-3xl flex-col gap-2">
          {progress && <ProgressPanel progress={progress} />}
          {documentsPending && !generating && (
            <p role="status" data-slot="documents-pending" className="text-xs text-amber-700">
              {TEXTS.documentsPending}
            </p>
          )}
          <div className="flex items-center gap-2">
            <input
              aria-label="Document name"
              value={name}
              onChange={(e) => setName(e.target.value)}
              inert={busy}
              disabled={busy}
              className="h-10 min-w-0 flex-1 rounded-lg border border-gray-200 px-3 text-sm outline-none focus-visible:border-purple-400 focus-visible:ring-2 focus-visible:ring-purple-200 disabled:opacity-60"
            />
            <button
              type="button"
              aria-label="Generate document"
              onClick={() => void generate()}
              inert={busy}
              disabled={busy || documentsPending}
              aria-busy={busy}
              className="flex size-10 items-center justify-center rounded-lg bg-purple-600 text-white hover:bg-purple-700 disabled:opacity-50"
            >
              {busy ? <Loader2 aria-hidden className="size-4 animate-spin" /> : <Send aria-hidden className="size-4" />}
            </button>
          </div>
        </div>
      </div>
    </div>
  );
}

function SlotBox({
  slot,
  local,
  status,
  onAttach,
  onRemove,
}: {
  slot: Slot;
  local: SlotState | undefined;
  status: string | null | undefined;
  onAttach: (file: File) => void;
  onRemove: () => void;
}) {
  const state = fileState(status);
  const failed = !!local && !local.loading && state === "failed";
  const spinning = !!local && (local.loading || state === "progress");
  const onChange = (event: ChangeEvent<HTMLInputElement>) => {
    const file = event.target.files?.[0];
    event.target.value = "";
    if (file) onAttach(file);
  };
  return (
    <div data-slot="upload-slot" className="flex flex-col gap-1">
      <div
        className={cn(
          "flex min-h-12 items-center gap-3 rounded-lg border border-dashed border-gray-300 px-3 py-2",
          failed && "border-red-300 bg-red-50",
        )}
      >
        {!local ? (
          <input
            type="file"
            accept="application/pdf,.pdf"
            aria-label="Choose a document"
            onChange={onChange}
            className="text-sm"
          />
        ) : (
          <>
            <span className={cn("min-w-0 flex-1 truncate text-sm", failed ? "text-red-700" : "text-gray-900")}>
              {failed ? "Error to upload file" : local.name}
            </span>
            {spinning ? (
              <Loader2 aria-label="Uploading" className="size-4 animate-spin text-gray-500" />
            ) : (
              <button
                type="button"
                aria-label={`Remove ${local.name}`}
                onClick={onRemove}
                className="rounded-md p-1 text-gray-500 hover:bg-gray-100 hover:text-red-600"
              >
                <Trash2 aria-hidden className="size-4" />
              </button>
            )}
          </>
        )}
      </div>
      {slot.explanation && <p className="text-xs text-gray-500">{slot.explanation}</p>}
    </div>
  );
}

function SectionInputs({
  section,
  answers,
  checked,
  onAnswer,
  onCheck,
}: {
  section: TemplateSection;
  answers: Record<string, string>;
  checked: Record<string, boolean>;
  onAnswer: (id: string, text: string) => void;
  onCheck: (id: string, value: boolean) => void;
}) {
  const questions = byTime((section.integration ?? []) as Field[]);
  const points = byTime((section.argumentation ?? []) as Field[]);
  if (questions.length === 0 && points.length === 0) return null;
  return (
    <CardContent className="flex flex-col gap-5">
      {questions.length > 0 && (
        <div data-slot="questions" className="flex flex-col gap-3">
          <div className="flex items-center justify-between">
            <h3 className="text-sm font-semibold text-gray-900">User Integration Questions</h3>
            <span className="text-xs text-gray-500">{`${questions.length} questions`}</span>
          </div>
          {questions.map((q, i) => (
            <label key={q.id} className="flex flex-col gap-1.5">
              <span className="text-sm text-gray-800">
                <span className="mr-1 font-semibold">{i + 1}.</span>
                {q.name}
              </span>
              <textarea
                rows={3}
                value={answers[q.id] ?? ""}
                placeholder="Enter your response here..."
                onChange={(e) => onAnswer(q.id, e.target.value)}
                className="w-full rounded-lg border border-gray-200 p-2 text-sm outline-none focus-visible:border-purple-400 focus-visible:ring-2 focus-visible:ring-purple-200"
              />
            </label>
          ))}
        </div>
      )}
      {points.length > 0 && (
        <div data-slot="arguments" className="flex flex-col gap-2">
          <div className="flex items-center justify-between">
            <div>
              <h3 className="text-sm font-semibold text-gray-900">Arguments</h3>
              <p className="text-xs text-gray-500">Select arguments to include in the generation</p>
            </div>
            <span className="text-xs text-gray-500">{`${points.length} arguments`}</span>
          </div>
          {points.map((p, i) => (
            <label key={p.id} className="flex items-center gap-2 rounded-md px-1 py-1 text-sm hover:bg-gray-50">
              <input
                type="checkbox"
                checked={checked[p.id] ?? false}
                onChange={(e) => onCheck(p.id, e.target.checked)}
              />
              <span className="font-semibold">{i + 1}.</span>
              {p.name ? (
                <span>{p.name}</span>
              ) : (
                <span className="flex items-center gap-1 text-purple-700">
                  <Wand2 aria-hidden className="size-3.5" />
                  AI Generated Argument
                </span>
              )}
            </label>
          ))}
        </div>
      )}
    </CardContent>
  );
}

function ProgressPanel({ progress }: { progress: Progress }) {
  const pct = percentage(progress.currentSection, progress.totalSections);
  return (
    <section
      data-slot="generation-progress"
      aria-label="Document Generation"
      className="rounded-lg border border-purple-200 bg-purple-50 p-3"
    >
      <div className="flex items-center gap-2">
        <h2 className="text-sm font-semibold text-gray-900">Document Generation</h2>
        <span data-slot="progress-status" className="rounded-full bg-purple-600 px-2 py-0.5 text-xs text-white">
          {progress.status}
        </span>
      </div>
      <p data-slot="progress-message" className="mt-1 text-sm text-gray-700">
        {progress.message}
      </p>
      {pct !== null && (
        <div className="mt-2 flex flex-col gap-1">
          <div className="flex justify-between text-xs text-gray-600">
            <span>{`Section ${progress.currentSection} of ${progress.totalSections}`}</span>
            <span>{`${pct}%`}</span>
          </div>
          <div className="h-2 w-full overflow-hidden rounded-full bg-purple-100">
            <div className="h-full rounded-full bg-purple-600 transition-all" style={{ width: `${pct}%` }} />
          </div>
          {progress.sectionName && <p className="text-xs text-gray-600">{`Working on: ${progress.sectionName}`}</p>}
        </div>
      )}
    </section>
  );
}

export default PageDocTemplateCreate;
