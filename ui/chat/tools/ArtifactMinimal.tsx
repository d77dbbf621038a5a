// The document-writing tool: follows the generation on the box (stored state, then live progress
// from the channel every 500 ms) and ends with a button that opens the document in the editor.

import {
  BrainIcon,
  CalculatorIcon,
  CircleAlertIcon,
  CircleCheckIcon,
  FileTextIcon,
  GlobeIcon,
  Loader2Icon,
  SearchIcon,
  WrenchIcon,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useRef, useState, type MouseEvent } from "react";
import { Link, useNavigate } from "react-router";
import { useArtifactStateGet, useArtifactStateMarkViewed } from "@/core/api/procedures/artifact-state";
import { editorApi } from "@/core/api/procedures/editor";
import { useCallUtils } from "@/core/api/utils";
import type { ToolViewProps } from "../ToolInvocationView";
import { useToolChatId } from "./common";
import { useTaskStatusStore, type TaskStatusRecord } from "./artifact-status";
import { getToolIcon, isRecord, list, sectionsCompleted, str, toolDisplayName, type ToolIconName } from "./tool-rules";

const TOOL_ICONS: Record<ToolIconName, LucideIcon> = {
  search: SearchIcon,
  globe: GlobeIcon,
  calculator: CalculatorIcon,
  brain: BrainIcon,
  spinner: Loader2Icon,
  wrench: WrenchIcon,
};

export const POLL_MS = 500;

const EDITOR_ID = /editor\/([a-f0-9-]+)/i;

/** The editor id a completed record names: `editorId`, else found in `editorUrl` or the message. */
export function extractEditorId(record: Pick<TaskStatusRecord, "message" | "task_data">): string | undefined {
  const data = isRecord(record.task_data) ? record.task_data : {};
  const direct = str(data.editorId);
  if (direct) return direct;
  const url = str(data.editorUrl);
  const fromUrl = url ? EDITOR_ID.exec(url)?.[1] : undefined;
  if (fromUrl) return fromUrl;
  return typeof record.message === "string" ? EDITOR_ID.exec(record.message)?.[1] : undefined;
}

/** The tool a record says is in use: `task_data.toolName`, else the word after "AI sta usando:". */
export function toolInUse(record: TaskStatusRecord): string | undefined {
  const named = str(record.task_data.toolName);
  if (named) return named;
  const match = /AI sta usando:\s*(\S+)/.exec(record.message ?? "");
  return match?.[1];
}

interface CurrentTool {
  name: string;
  displayName: string;
  icon: ToolIconName;
  args: unknown;
  time: number;
  status: string;
}

interface Progress {
  editorId?: string;
  complete: boolean;
  currentSection?: string;
  currentTool?: CurrentTool;
  completedSections: string[];
  error?: string;
}

/** Folds one new record into the progress. */
export function advance(progress: Progress, record: TaskStatusRecord, now = Date.now()): Progress {
  const next: Progress = { ...progress, completedSections: [...progress.completedSections] };
  const data = isRecord(record.task_data) ? record.task_data : {};
  const ws = record.wsStatus;
  const tool = toolInUse({ ...record, task_data: data });
  const section = str(data.sectionName);
  if (record.error) next.error = record.error;
  if (ws === "tool_call_start" && tool && tool !== progress.currentTool?.name)
    next.currentTool = {
      name: tool,
      displayName: toolDisplayName(tool),
      icon: getToolIcon(tool),
      args: data.args,
      time: now,
      status: ws,
    };
  if ((ws === "tool_call_complete" || ws === "tool_call_end") && tool && tool === next.currentTool?.name)
    next.currentTool = undefined;
  if (ws === "section_generation_start" && section) next.currentSection = section;
  if (ws === "generation_progress" && section && section !== next.currentSection) next.currentSection = section;
  if (ws === "section_complete" && section) {
    if (!next.completedSections.includes(section)) next.completedSections.push(section);
    if (next.currentSection === section) next.currentSection = undefined;
  }
  if (record.status === "completed" || ws === "completed") {
    let editorId: string | undefined;
    try {
      editorId = extractEditorId({ ...record, task_data: data });
    } catch (error) {
      console.error("Failed to extract editor ID:", error);
    }
    if (editorId) {
      next.editorId = editorId;
      next.complete = true;
      next.currentSection = undefined;
      next.currentTool = undefined;
      const stats = isRecord(data.stats) ? data.stats : {};
      if (Array.isArray(stats.sectionsGenerated))
        next.completedSections = stats.sectionsGenerated.map((s) =>
          isRecord(s) ? (str(s.name) ?? "") : (str(s) ?? ""),
        );
    }
  }
  return next;
}

function Spinner() {
  return <Loader2Icon className="size-4 shrink-0 animate-spin text-gray-500" aria-hidden />;
}

function Failure({ text }: { text: string }) {
  return (
    <div data-slot="tool-artifact" data-artifact-state="error" className="flex items-center gap-2 text-sm text-red-600">
      <CircleAlertIcon className="size-4 shrink-0" aria-hidden />
      <span className="break-words">{text}</span>
    </div>
  );
}

export function ArtifactMinimal({ toolInvocation }: ToolViewProps) {
  const { result } = toolInvocation;
  // Stored messages may carry states the stream never sends ("pending", "error").
  const state: string = toolInvocation.state;
  const chatId = useToolChatId();
  const r = isRecord(result) ? result : undefined;
  const invocationId = str(r?.invocationId);
  const clientId = str(r?.clientId);
  const taskId = str(r?.taskId);

  const stored = useArtifactStateGet(
    { chatId: chatId ?? "", invocationId: invocationId ?? null, clientId: clientId ?? null },
    { enabled: state === "result" && !!chatId && !!(invocationId || clientId), retry: false },
  );
  const s = isRecord(stored.data) ? stored.data : undefined;
  const storedTaskId = str(s?.taskId);
  const storedComplete = s?.isCompleted === true;
  const storedEditorId = str(s?.editorId);
  const storedSections = list(s?.completedSections).map((x) => str(x) ?? "");
  const storedStatus = str(s?.status);
  const storedSection = str(s?.currentSection);

  const [progress, setProgress] = useState<Progress>({ complete: false, completedSections: [] });
  // Seeded from the stored state whenever it loads.
  useEffect(() => {
    if (!s) return;
    const lastTool = isRecord(s.lastToolCall) ? str(s.lastToolCall.name) : undefined;
    setProgress((p) => ({
      ...p,
      editorId: p.editorId ?? storedEditorId,
      complete: p.complete || storedComplete,
      currentSection: p.currentSection ?? storedSection,
      currentTool:
        p.currentTool ??
        (lastTool && lastTool !== "createArtifact" && !storedComplete
          ? {
              name: lastTool,
              displayName: toolDisplayName(lastTool),
              icon: getToolIcon(lastTool),
              args: s.lastToolCall && isRecord(s.lastToolCall) ? s.lastToolCall.args : undefined,
              time: Date.now(),
              status: "tool_call_start",
            }
          : undefined),
      completedSections: p.completedSections.length > 0 ? p.completedSections : storedSections,
    }));
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [stored.dataUpdatedAt]);

  const store = useTaskStatusStore();
  const lookupId = invocationId ?? taskId ?? clientId ?? storedTaskId;
  const lastSeen = useRef<string | null>(null);
  const complete = progress.complete || storedComplete;
  useEffect(() => {
    if (complete || !lookupId || state !== "result") return;
    const timer = setInterval(() => {
      const record = store.get(lookupId);
      if (!record) return;
      const text = JSON.stringify(record);
      if (text === lastSeen.current) return;
      lastSeen.current = text;
      setProgress((p) => advance(p, record));
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [complete, lookupId, state, store]);

  const utils = useCallUtils();
  const markViewed = useArtifactStateMarkViewed();
  const navigate = useNavigate();

  if (state === "pending" || state === "partial-call" || state === "call")
    return (
      <div
        data-slot="tool-artifact"
        data-artifact-state="preparing"
        className="flex items-center gap-2 text-sm text-gray-600"
      >
        <Spinner /> Preparazione documento...
      </div>
    );
  if (state === "error" || progress.error) return <Failure text={progress.error || str(r?.error) || "Errore"} />;
  if (state !== "result") return null;
  if (!r || r.success !== true) return <Failure text={str(r?.error) || "Errore sconosciuto"} />;

  const editorId = progress.editorId ?? storedEditorId;
  const title = str(r.documentTitle) || "Generazione documento...";
  const sections = progress.completedSections.length > 0 ? progress.completedSections : storedSections;
  const ToolIcon = progress.currentTool ? TOOL_ICONS[progress.currentTool.icon] : undefined;
  let line = "Generazione documento in corso...";
  if (progress.currentSection) line = `Generando: ${progress.currentSection}`;
  else if (progress.currentTool) line = `${progress.currentTool.displayName} in corso...`;
  else if (storedSection) line = `Generando: ${storedSection}`;
  else if (storedStatus === "completed") line = "Documento completato";
  else if (storedSections.length > 0) line = `${storedSections.length} sezioni completate`;

  const href = editorId ? `/inter/editor/${encodeURIComponent(editorId)}` : undefined;
  const open = (event: MouseEvent<HTMLAnchorElement>) => {
    if (!editorId || !href) return;
    void utils.invalidate(editorApi.get, editorId);
    if (chatId)
      markViewed.mutate({ chatId, invocationId: invocationId ?? null, clientId: clientId ?? invocationId ?? null });
    if (event.button === 0 && !event.ctrlKey && !event.metaKey && !event.shiftKey && !event.altKey) {
      event.preventDefault();
      setTimeout(() => void navigate(href), 100);
    }
  };

  return (
    <div
      data-slot="tool-artifact"
      data-artifact-state={complete ? "complete" : "running"}
      className="flex w-full max-w-md flex-col gap-2 rounded-xl border border-gray-200 bg-white p-3"
    >
      <div className="flex items-center gap-2">
        <FileTextIcon className="size-4 shrink-0 text-gray-600" aria-hidden />
        <span className="min-w-0 flex-1 truncate text-sm font-medium text-gray-900">{title}</span>
        {complete && <CircleCheckIcon className="size-4 shrink-0 text-green-600" aria-label="Completato" />}
      </div>
      {!complete && (
        <div className="flex items-center gap-2 text-xs text-gray-600" data-slot="artifact-progress">
          <Spinner />
          {ToolIcon && !progress.currentSection && <ToolIcon className="size-3.5 shrink-0" aria-hidden />}
          <span>{line}</span>
        </div>
      )}
      {sections.length > 0 && (
        <div className="text-xs text-gray-500" data-slot="artifact-sections">
          {sectionsCompleted(sections.length)}
        </div>
      )}
      {complete && href && (
        <Link
          to={href}
          onClick={open}
          data-slot="artifact-open-editor"
          className="w-fit rounded-md bg-gray-900 px-3 py-1.5 text-xs font-medium text-white hover:bg-gray-700"
        >
          Apri documento nell'editor
        </Link>
      )}
    </div>
  );
}
