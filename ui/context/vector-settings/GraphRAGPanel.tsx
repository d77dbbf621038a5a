// The knowledge-graph panel of a collection: the analysis summary in full (Markdown summary,
// counts, top entities), the live progress of a running summary, and starting or repeating the
// analysis.

import {
  BrainIcon,
  Building2Icon,
  ChevronLeftIcon,
  Loader2Icon,
  MapPinIcon,
  RefreshCwIcon,
  SparklesIcon,
  TagIcon,
  UserIcon,
} from "lucide-react";
import { lazy, Suspense, useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "@/components/button";
import { Progress } from "@/components/progress";
import {
  useVectorGetGraphRAGStatus,
  useVectorGetGraphRAGSummary,
  useVectorStartGraphRAGAnalysis,
} from "@/core/api/procedures/vector";
import { useDocumentAttachmentStatus } from "@/core/realtime/useDocumentAttachmentStatus";
import {
  isAnalysisRunning,
  liveProgressOf,
  panelBody,
  panelErrorText,
  resultOf,
  startFailureMessage,
  tilesOf,
  topEntitiesOf,
  type EntityKind,
  type LiveProgress,
} from "./graph-state";
import { GraphTiles } from "./GraphTiles";
import { useGraphRAGGraph } from "./graph-view-api";

// The graph view brings the graph library with it: loaded only when there is a graph to draw.
const GraphView = lazy(() => import("./GraphView").then((m) => ({ default: m.GraphView })));
import { SummaryMarkdown } from "./SummaryMarkdown";

export const LIVE_SAMPLE_MS = 500;
export const PROGRESS_CLEAR_MS = 3000;

const ENTITY_ICONS: Record<EntityKind, ReactNode> = {
  person: <UserIcon className="size-4 text-blue-500" aria-hidden />,
  organization: <Building2Icon className="size-4 text-violet-500" aria-hidden />,
  location: <MapPinIcon className="size-4 text-emerald-500" aria-hidden />,
  other: <TagIcon className="size-4 text-gray-400" aria-hidden />,
};

export interface GraphRAGPanelProps {
  collectionId: string;
  onClose: () => void;
  /** A start that failed outside the panel (the card's "Analyze"), shown in the error box. */
  startError?: string | null;
  /** True while a start made outside the panel is under way. */
  starting?: boolean;
}

/** The live summary progress of the collection, sampled every 500 ms. */
function useLiveSummaryProgress(collectionId: string, onCompleted: () => void): LiveProgress | null {
  const { getAttachmentStatus, removeAttachmentStatus } = useDocumentAttachmentStatus();
  const read = useRef(getAttachmentStatus);
  read.current = getAttachmentStatus;
  const completed = useRef(onCompleted);
  completed.current = onCompleted;
  const [live, setLive] = useState<LiveProgress | null>(null);
  const clearing = useRef<ReturnType<typeof setTimeout> | null>(null);

  useEffect(() => {
    const sample = () => {
      const next = liveProgressOf(read.current(collectionId));
      setLive((shown) =>
        shown?.progress === next?.progress && shown?.message === next?.message && shown?.completed === next?.completed
          ? shown
          : next,
      );
      if (next?.completed && clearing.current === null) {
        completed.current();
        clearing.current = setTimeout(() => {
          clearing.current = null;
          // Dropping the record lets a later analysis show its own progress from the start.
          removeAttachmentStatus(collectionId);
          setLive(null);
        }, PROGRESS_CLEAR_MS);
      }
    };
    sample();
    const timer = setInterval(sample, LIVE_SAMPLE_MS);
    return () => clearInterval(timer);
  }, [collectionId, removeAttachmentStatus]);

  useEffect(
    () => () => {
      if (clearing.current !== null) clearTimeout(clearing.current);
    },
    [],
  );
  return live;
}

export function GraphRAGPanel({ collectionId, onClose, startError, starting = false }: GraphRAGPanelProps) {
  const status = useVectorGetGraphRAGStatus(collectionId);
  const completed = status.data?.status === "completed";
  const summary = useVectorGetGraphRAGSummary(collectionId, { enabled: completed });
  const [ownStartError, setOwnStartError] = useState<string | null>(null);

  const live = useLiveSummaryProgress(collectionId, () => {
    void status.refetch();
    void summary.refetch();
  });

  const start = useVectorStartGraphRAGAnalysis({
    onSuccess: () => {
      setOwnStartError(null);
      void status.refetch();
    },
    onError: (error) => {
      const message = startFailureMessage(error);
      console.error("Failed to start analysis:", message);
      setOwnStartError(message);
    },
  });

  const result = resultOf(status.data, summary.data);
  // Hidden on a box that does not offer the graph itself.
  const graph = useGraphRAGGraph(collectionId, result !== null);
  const running = isAnalysisRunning(status.data?.status);
  const shownStartError = ownStartError ?? startError ?? null;
  const loadError = status.error ?? (completed ? summary.error : null);
  const errorText = panelErrorText(shownStartError, loadError);
  const progressShown = live !== null && live.message !== "";
  const body = panelBody({
    statusLoading: status.isLoading,
    status: status.data?.status,
    summaryLoading: completed && summary.isLoading,
    hasResult: result !== null,
    error: errorText !== null,
    progressShown,
    starting: starting || start.isPending,
  });
  const busy = starting || start.isPending || running;
  const analyse = () => start.mutate({ collectionId, forceReprocess: result !== null });

  return (
    <section
      data-slot="graph-rag-panel"
      aria-label="Graph Analysis"
      className="flex flex-col gap-4 rounded-xl border border-gray-200 bg-white p-4"
    >
      <header className="flex items-center gap-2">
        <BrainIcon className="size-5 text-violet-500" aria-hidden />
        <h2 className="text-base font-semibold text-gray-900">
          {result ? "Analysis Details (Graph Analysis)" : "Start Analysis"}
        </h2>
        <Button type="button" variant="ghost" size="sm" className="ml-auto" onClick={onClose}>
          <ChevronLeftIcon aria-hidden />
          Close
        </Button>
      </header>

      {errorText !== null && (
        <div
          role="alert"
          data-slot="graph-error"
          className="rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700"
        >
          {errorText}
        </div>
      )}

      {progressShown && live && (
        <div
          data-slot="graph-progress"
          className="flex flex-col gap-2 rounded-lg border border-violet-200 bg-violet-50 p-3"
        >
          <div className="flex items-center gap-2 text-sm text-violet-800">
            <SparklesIcon className="size-4" aria-hidden />
            <span>{live.message}</span>
          </div>
          <Progress value={live.progress} aria-label="Analysis progress" />
        </div>
      )}

      {body === "loading" && (
        <div role="status" className="flex items-center justify-center gap-2 py-8 text-sm text-gray-500">
          <Loader2Icon className="size-5 animate-spin" aria-hidden />
          Loading analysis...
        </div>
      )}

      {body === "empty" && (
        <div data-slot="graph-empty" className="flex flex-col items-center gap-2 py-6 text-center">
          <BrainIcon className="size-8 text-gray-300" aria-hidden />
          <p className="text-sm font-medium text-gray-900">No analysis available</p>
          <p className="text-sm text-gray-500">Start an analysis to view insights and relationships</p>
          <Button type="button" className="mt-2" disabled={busy} onClick={analyse}>
            {start.isPending && <Loader2Icon className="animate-spin" aria-hidden />}
            Start Analysis
          </Button>
        </div>
      )}

      {body === "result" && result && (
        <>
          <div className="flex flex-col gap-1">
            <h3 className="text-sm font-semibold text-gray-900">Summary</h3>
            <div className="max-h-72 overflow-y-auto rounded-lg bg-gray-50 px-3 py-2">
              {result.summary_text ? (
                <SummaryMarkdown text={result.summary_text} />
              ) : (
                <p className="text-sm text-gray-500">No summary available.</p>
              )}
            </div>
          </div>
          <GraphTiles tiles={tilesOf(result)} />
          <div className="flex flex-col gap-1">
            <h3 className="text-sm font-semibold text-gray-900">Top Entities</h3>
            <ul data-slot="top-entities" className="flex flex-col divide-y divide-gray-100">
              {topEntitiesOf(result).map((entity, i) => (
                <li key={`${i}-${entity.name}`} className="flex items-center gap-2 py-1.5 text-sm">
                  {ENTITY_ICONS[entity.kind]}
                  <span className="font-medium text-gray-900">{entity.name}</span>
                  <span className="text-gray-500">({entity.type})</span>
                  <span className="ml-auto text-gray-500" aria-label={`${entity.mentions} mentions`}>
                    {entity.mentions}
                  </span>
                </li>
              ))}
            </ul>
          </div>
          {graph.data && graph.data.nodes.length > 0 && (
            <Suspense fallback={null}>
              <GraphView data={graph.data} />
            </Suspense>
          )}
          <footer className="flex items-center gap-2 border-t border-gray-100 pt-3">
            <span className="text-xs text-gray-500">{completedLine(result.generated_at)}</span>
            <Button type="button" variant="outline" size="sm" className="ml-auto" disabled={busy} onClick={analyse}>
              {busy ? <Loader2Icon className="animate-spin" aria-hidden /> : <RefreshCwIcon aria-hidden />}
              {busy ? "Analyzing..." : "Re-analyze"}
            </Button>
          </footer>
        </>
      )}
    </section>
  );
}

/** "Completed " and the date of the summary in the locale's form; nothing for a missing or bad date. */
export function completedLine(generatedAt: Date | string | null | undefined): string {
  if (!generatedAt) return "";
  const date = generatedAt instanceof Date ? generatedAt : new Date(generatedAt);
  return Number.isNaN(date.getTime()) ? "" : `Completed ${date.toLocaleDateString()}`;
}
