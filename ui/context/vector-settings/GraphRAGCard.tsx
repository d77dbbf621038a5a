// The knowledge-graph card of the collection page: the analysis counts at a glance, or the way to
// start one; its panel takes its place when opened. The status is polled every 5 s and, once the
// analysis is completed, the summary every 10 s, both only while the window is in the foreground.

import { BrainIcon, Loader2Icon } from "lucide-react";
import { useState } from "react";
import { Button } from "@/components/button";
import { Skeleton } from "@/components/skeleton";
import {
  useVectorGetGraphRAGStatus,
  useVectorGetGraphRAGSummary,
  useVectorStartGraphRAGAnalysis,
  vectorApi,
} from "@/core/api/procedures/vector";
import { useCallUtils } from "@/core/api/utils";
import { cardView, resultOf, startFailureMessage, tilesOf } from "./graph-state";
import { GraphRAGPanel } from "./GraphRAGPanel";
import { GraphTiles, GraphTilesPlaceholder } from "./GraphTiles";

export const STATUS_POLL_MS = 5000;
export const SUMMARY_POLL_MS = 10_000;

export function GraphRAGCard({ collectionId }: { collectionId: string }) {
  const utils = useCallUtils();
  const [open, setOpen] = useState(false);
  const [startError, setStartError] = useState<string | null>(null);
  const status = useVectorGetGraphRAGStatus(collectionId, { refetchInterval: STATUS_POLL_MS });
  const completed = status.data?.status === "completed";
  const summary = useVectorGetGraphRAGSummary(collectionId, {
    enabled: completed,
    refetchInterval: SUMMARY_POLL_MS,
  });
  const start = useVectorStartGraphRAGAnalysis({
    onSuccess: () => void utils.invalidate(vectorApi.getGraphRAGStatus, collectionId, { exact: true }),
    onError: (error) => {
      const message = startFailureMessage(error);
      console.error("Failed to start analysis:", message);
      // The panel opened by "Analyze" shows it too.
      setStartError(message);
    },
  });

  if (open) {
    return (
      <GraphRAGPanel
        collectionId={collectionId}
        onClose={() => setOpen(false)}
        startError={startError}
        starting={start.isPending}
      />
    );
  }

  const result = resultOf(status.data, summary.data);
  const view = cardView({
    statusLoading: status.isLoading,
    status: status.data?.status,
    summaryLoading: completed && summary.isLoading,
    hasResult: result !== null,
  });
  if (view === "hidden") return null;
  if (view === "placeholder") {
    return (
      <div data-slot="graph-card-placeholder" className="flex flex-col gap-3 rounded-xl border border-gray-200 p-4">
        <Skeleton className="h-5 w-40" />
        <GraphTilesPlaceholder />
      </div>
    );
  }

  const analyse = () => {
    setStartError(null);
    setOpen(true);
    start.mutate({ collectionId, forceReprocess: false });
  };

  return (
    <section
      data-slot="graph-card"
      aria-label="Graph Analysis"
      className="flex flex-col gap-3 rounded-xl border border-gray-200 bg-white p-4"
    >
      <div className="flex items-center gap-2">
        <BrainIcon className="size-5 text-violet-500" aria-hidden />
        <h2 className="text-sm font-semibold text-gray-900">Graph Analysis</h2>
        {view === "result" ? (
          <Button type="button" variant="outline" size="sm" className="ml-auto" onClick={() => setOpen(true)}>
            View Details
          </Button>
        ) : (
          <Button type="button" size="sm" className="ml-auto" disabled={start.isPending} onClick={analyse}>
            {start.isPending && <Loader2Icon className="animate-spin" aria-hidden />}
            Analyze
          </Button>
        )}
      </div>
      {view === "result" ? (
        <GraphTiles tiles={tilesOf(result)} />
      ) : (
        <div className="text-sm text-gray-500">
          <p>Discover entities, relationships, and insights from your documents</p>
          <p>Click "Analyze" to begin</p>
        </div>
      )}
    </section>
  );
}
