// Rules the tool views share: which view a tool name gets, how plugin and in-use tool names are
// shown, counted words and the small readers that turn untrusted results into plain values.

export type ToolViewKind =
  | "Weather"
  | "WebSearch"
  | "Fetch"
  | "Calculate"
  | "Reasoning"
  | "ArtifactMinimal"
  | "DocumentSearch"
  | "KnowledgeGraphSearch"
  | "MCPPlugin";

export interface ToolViewChoice {
  kind: ToolViewKind;
  /** The collection searched, for the document and knowledge-graph searches. */
  collectionId?: string;
}

/** The view of a tool, tested in this order; null when no view is made for it. */
export function chooseToolView(toolName: string): ToolViewChoice | null {
  switch (toolName) {
    case "getWeather":
      return { kind: "Weather" };
    case "webSearch":
      return { kind: "WebSearch" };
    case "fetch":
      return { kind: "Fetch" };
    case "calculate":
      return { kind: "Calculate" };
    case "addAReasoningStep":
      return { kind: "Reasoning" };
    case "createArtifact":
      return { kind: "ArtifactMinimal" };
  }
  if (toolName.startsWith("documentSearch"))
    return { kind: "DocumentSearch", collectionId: toolName.slice("documentSearch".length) };
  if (toolName.startsWith("knowledgeGraphSearch"))
    return { kind: "KnowledgeGraphSearch", collectionId: toolName.slice("knowledgeGraphSearch".length) };
  if (toolName.includes("_")) return { kind: "MCPPlugin" };
  return null;
}

/** A plugin tool's shown name: what follows the first "_" (else the whole name), "_" as spaces. */
export function pluginDisplayName(toolName: string): string {
  const at = toolName.indexOf("_");
  const rest = at >= 0 ? toolName.slice(at + 1) : "";
  return (rest === "" ? toolName : rest).replaceAll("_", " ");
}

export function isMailTool(toolName: string): boolean {
  const shown = pluginDisplayName(toolName).toLowerCase();
  return shown.includes("email") || shown.includes("send");
}

/** Name of a tool the document generation is using, as the user reads it. */
export function toolDisplayName(name: string): string {
  const lower = name.toLowerCase();
  if (lower.includes("search_articles")) return "Ricerca Articoli";
  if (lower.includes("websearch") || lower === "web_search") return "Ricerca Web";
  if (lower.includes("fetch")) return "Recupero Contenuti Web";
  if (lower.includes("calculate")) return "Calcolo";
  if (lower.includes("reasoning")) return "Ragionamento";
  if (lower.includes("universal_search")) return "Ricerca Universale";
  if (lower.includes("document")) return "Elaborazione Documento";
  if (lower.includes("analyze")) return "Analisi";
  return name.charAt(0).toUpperCase() + name.slice(1);
}

export type ToolIconName = "search" | "globe" | "calculator" | "brain" | "spinner" | "wrench";

/** The icon of a tool in use. */
export function getToolIcon(name: string): ToolIconName {
  const lower = name.toLowerCase();
  if (lower.includes("search")) return "search";
  if (lower.includes("web") || lower.includes("fetch")) return "globe";
  if (lower.includes("calculate")) return "calculator";
  if (lower.includes("reasoning")) return "brain";
  if (lower.includes("processing")) return "spinner";
  return "wrench";
}

/** "Find 2 relevant documents", "Find 1 relevant document". */
export function documentsHeader(count: number): string {
  return `Find ${count} relevant document${count === 1 ? "" : "s"}`;
}

/** "1 sezione completata", "3 sezioni completate". */
export function sectionsCompleted(count: number): string {
  return `${count} ${count === 1 ? "sezione completata" : "sezioni completate"}`;
}

/** A knowledge-graph score as a percent text, or null when there is none (absent or zero). */
export function scorePercent(score: unknown): string | null {
  if (typeof score !== "number" || !Number.isFinite(score) || score === 0) return null;
  return `${Math.round(score * 100)}%`;
}

/** The first `max` characters, with "..." when the text was longer. */
export function clip(text: string, max: number): string {
  return text.length > max ? `${text.slice(0, max)}...` : text;
}

export function hostOf(address: string): string {
  try {
    return new URL(address).hostname;
  } catch {
    return address;
  }
}

export type Json = null | boolean | number | string | Json[] | { [key: string]: Json };

export function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** JSON text read as a value; a value that is not text is taken as it is. `undefined` when unreadable. */
export function parseResult(value: unknown): unknown {
  if (typeof value !== "string") return value;
  try {
    return JSON.parse(value) as unknown;
  } catch {
    return undefined;
  }
}

/** A value as short readable text, for results a view cannot otherwise show. */
export function asText(value: unknown, max = 2000): string {
  let text: string;
  if (typeof value === "string") text = value;
  else if (value === undefined) text = "";
  else {
    try {
      text = JSON.stringify(value, null, 2) ?? typeof value;
    } catch {
      // Cycles, big integers: the kind of value is all that can be said.
      text = `[${typeof value}]`;
    }
  }
  return clip(text, max);
}

/** Text members only; anything else reads as absent. */
export function str(value: unknown): string | undefined {
  return typeof value === "string" ? value : typeof value === "number" ? String(value) : undefined;
}

export function num(value: unknown): number | undefined {
  if (typeof value === "number" && Number.isFinite(value)) return value;
  if (typeof value === "string" && value.trim() !== "" && Number.isFinite(Number(value))) return Number(value);
  return undefined;
}

export function list(value: unknown): unknown[] {
  return Array.isArray(value) ? value : [];
}

/** Only addresses that a link may carry: http(s), else null. */
export function safeHref(address: string): string | null {
  try {
    const url = new URL(address);
    return url.protocol === "http:" || url.protocol === "https:" ? url.href : null;
  } catch {
    return null;
  }
}
