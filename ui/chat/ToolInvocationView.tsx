// How a tool invocation shows in a reply. Views made for particular tools are chosen by tool name:
// first from `toolViews` by the exact name, then by the naming rules (document and knowledge-graph
// searches carry their collection id in the name, plugin tools an "_"); a tool without one gets the
// generic view: its name, its state, and its arguments and result as readable text. Every view sits
// inside a boundary, so a result it cannot read never takes the message down.

import type { ComponentType } from "react";
import type { ToolInvocation } from "./message";
import { ArtifactMinimal } from "./tools/ArtifactMinimal";
import { ToolErrorBoundary } from "./tools/common";
import { KnowledgeGraphSearch, MCPPlugin } from "./tools/GraphAndPlugin";
import { Calculate, DocumentSearch, Fetch, Reasoning, WebSearch } from "./tools/SearchViews";
import { asText, chooseToolView } from "./tools/tool-rules";
import { Weather } from "./tools/Weather";

export interface ToolViewProps {
  toolInvocation: ToolInvocation;
  /** The message is still streaming in. */
  isLoading: boolean;
}

/** Views by exact tool name; other names go through the naming rules, then `GenericToolView`. */
export const toolViews: Record<string, ComponentType<ToolViewProps>> = {
  getWeather: Weather,
  webSearch: WebSearch,
  fetch: Fetch,
  calculate: Calculate,
  addAReasoningStep: Reasoning,
  createArtifact: ArtifactMinimal,
};

const STATE_TEXT: Record<string, string> = {
  "partial-call": "in preparazione",
  call: "in esecuzione",
  result: "completato",
};

/** At most this much of an argument or result is shown; the rest is cut off with "...". */
const SHOWN_CHARS = 20000;

function readable(value: unknown): string {
  return asText(value, SHOWN_CHARS);
}

export function GenericToolView({ toolInvocation }: ToolViewProps) {
  const { toolName, state, args, result } = toolInvocation;
  return (
    <div
      data-slot="tool-generic"
      className="flex w-full flex-col gap-1.5 rounded-xl border border-gray-200 bg-gray-50 p-3 text-xs text-gray-700"
    >
      <div className="flex items-center gap-2">
        <span className="font-mono font-medium text-gray-900">{toolName}</span>
        <span className="rounded-full bg-white px-2 py-0.5 text-[11px] text-gray-500 ring-1 ring-gray-200">
          {STATE_TEXT[state] ?? state}
        </span>
      </div>
      {args !== undefined && (
        <pre className="max-h-48 overflow-auto break-words whitespace-pre-wrap" data-slot="tool-args">
          {readable(args)}
        </pre>
      )}
      {state === "result" && (
        <pre
          className="max-h-72 overflow-auto border-t border-gray-200 pt-1.5 break-words whitespace-pre-wrap"
          data-slot="tool-result"
        >
          {readable(result)}
        </pre>
      )}
    </div>
  );
}

/** The view for one invocation, by its tool name. */
export function ToolInvocationView(props: ToolViewProps) {
  const toolName = typeof props.toolInvocation.toolName === "string" ? props.toolInvocation.toolName : "";
  return (
    <ToolErrorBoundary key={`${props.toolInvocation.toolCallId}-${props.toolInvocation.state}`} toolName={toolName}>
      <ChosenView {...props} toolName={toolName} />
    </ToolErrorBoundary>
  );
}

function ChosenView({ toolName, ...props }: ToolViewProps & { toolName: string }) {
  const Exact = Object.hasOwn(toolViews, toolName) ? toolViews[toolName] : undefined;
  if (Exact) return <Exact {...props} />;
  const choice = chooseToolView(toolName);
  if (choice?.kind === "DocumentSearch") return <DocumentSearch {...props} collectionId={choice.collectionId ?? ""} />;
  if (choice?.kind === "KnowledgeGraphSearch")
    return <KnowledgeGraphSearch {...props} collectionId={choice.collectionId ?? ""} />;
  if (choice?.kind === "MCPPlugin") return <MCPPlugin {...props} />;
  return <GenericToolView {...props} />;
}
