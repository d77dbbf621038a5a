// What the knowledge-graph card and panel show, from the box's analysis status, its summary and
// the live progress of the summary phase.

import type { GraphStatus, GraphSummary } from "@/core/api/procedures/vector";

export const RUNNING_STATUSES: ReadonlySet<string> = new Set(["pending", "in_progress", "processing"]);
export const TOP_ENTITY_LIMIT = 8;

export function isAnalysisRunning(status: string | null | undefined): boolean {
  return typeof status === "string" && RUNNING_STATUSES.has(status);
}

export type Summary = NonNullable<GraphSummary["summary"]>;

/** The summary when the analysis is completed and the box has one. */
export function resultOf(status: GraphStatus | undefined, summary: GraphSummary | undefined): Summary | null {
  if (status?.status !== "completed") return null;
  const found = summary?.summary;
  return found && typeof found === "object" ? found : null;
}

export interface Tile {
  label: string;
  value: number;
}

const count = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

/** The four counts of a summary: people, organisations, places and relations, 0 when absent. */
export function tilesOf(summary: Summary | null): Tile[] {
  const types = summary?.stats?.entity_type_counts;
  return [
    { label: "People", value: count(types?.person) },
    { label: "Orgs", value: count(types?.organization) },
    { label: "Places", value: count(types?.location) },
    { label: "Relations", value: count(summary?.stats?.relationship_count) },
  ];
}

export type EntityKind = "person" | "organization" | "location" | "other";

export interface TopEntity {
  name: string;
  type: string;
  kind: EntityKind;
  mentions: number;
}

/** The first eight top entities; entries without a name are skipped. */
export function topEntitiesOf(summary: Summary | null): TopEntity[] {
  const list = Array.isArray(summary?.top_entities) ? summary.top_entities : [];
  const out: TopEntity[] = [];
  for (const item of list) {
    if (out.length === TOP_ENTITY_LIMIT) break;
    if (typeof item !== "object" || item === null) continue;
    const { name, type, mentions } = item as Record<string, unknown>;
    if (typeof name !== "string" || name === "") continue;
    const shown = typeof type === "string" && type !== "" ? type : "other";
    const kind: EntityKind = shown === "person" || shown === "organization" || shown === "location" ? shown : "other";
    out.push({ name, type: shown, kind, mentions: count(mentions) });
  }
  return out;
}

export type CardView = "placeholder" | "hidden" | "result" | "start";

export interface CardInput {
  statusLoading: boolean;
  status: string | null | undefined;
  summaryLoading: boolean;
  hasResult: boolean;
}

/** The card's face; the open panel takes precedence over all of these. */
export function cardView({ statusLoading, status, summaryLoading, hasResult }: CardInput): CardView {
  if (statusLoading || (status === "completed" && summaryLoading)) return "placeholder";
  if (isAnalysisRunning(status)) return "hidden";
  return hasResult ? "result" : "start";
}

/** The live summary progress the panel shows, read from the collection's live status. */
export interface LiveProgress {
  progress: number;
  message: string;
  completed: boolean;
}

export function liveProgressOf(
  live: { wsStatus?: string; progress?: number; message?: string } | undefined,
): LiveProgress | null {
  const ws = live?.wsStatus ?? "";
  if (!ws.includes("summary_")) return null;
  return {
    progress: count(live?.progress),
    message: live?.message ?? "",
    completed: ws === "summary_completed",
  };
}

export type PanelBody = "loading" | "empty" | "result" | "none";

export interface PanelInput {
  statusLoading: boolean;
  status: string | null | undefined;
  summaryLoading: boolean;
  hasResult: boolean;
  error: boolean;
  /** True while live progress with a message shows. */
  progressShown: boolean;
  /** True while a start request is under way. */
  starting: boolean;
}

/**
 * The panel's main block. A running analysis without live progress yet counts as loading, so
 * a fresh start shows the spinner until the first progress arrives.
 */
export function panelBody(p: PanelInput): PanelBody {
  if (p.hasResult) return "result";
  const running = isAnalysisRunning(p.status);
  const loading = p.statusLoading || (p.status === "completed" && p.summaryLoading) || p.starting || running;
  if (loading) return p.error || p.progressShown ? "none" : "loading";
  return p.error ? "none" : "empty";
}

export const LOAD_ERROR_FALLBACK = "An error occurred while loading the analysis.";

/** The error box's text: a start failure first, then the load error's message, then a fixed text. */
export function panelErrorText(startError: string | null, loadError: unknown): string | null {
  if (startError !== null) return `Failed to start analysis: ${startError}`;
  if (!loadError) return null;
  const message = loadError instanceof Error ? loadError.message : "";
  return message || LOAD_ERROR_FALLBACK;
}

/** The message of a failed start, or "Failed to start analysis". */
export function startFailureMessage(error: unknown): string {
  return error instanceof Error && error.message ? error.message : "Failed to start analysis";
}
