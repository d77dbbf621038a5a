// Views of the knowledge-graph search and of tool plugins (with the mail tools' own card).

import {
  ArrowRightIcon,
  BuildingIcon,
  CalendarIcon,
  ChevronUpIcon,
  CircleAlertIcon,
  CircleCheckIcon,
  CircleXIcon,
  FileTextIcon,
  HashIcon,
  LightbulbIcon,
  Loader2Icon,
  MailIcon,
  MapPinIcon,
  SendIcon,
  TriangleAlertIcon,
  UserIcon,
  type LucideIcon,
} from "lucide-react";
import { useState } from "react";
import type { ToolViewProps } from "../ToolInvocationView";
import { Caption, Collapsible, MagicMessage } from "./common";
import { useCollectionName, type CollectionToolViewProps } from "./SearchViews";
import { asText, clip, isMailTool, isRecord, list, pluginDisplayName, scorePercent, str } from "./tool-rules";

const ENTITY_ICONS: Record<string, LucideIcon> = {
  person: UserIcon,
  organization: BuildingIcon,
  location: MapPinIcon,
  event: CalendarIcon,
  concept: LightbulbIcon,
  document: FileTextIcon,
};

/** The icon of an entity type; any other type gets a hash sign. */
export function entityIconKey(type: unknown): string {
  const lower = typeof type === "string" ? type.toLowerCase() : "";
  return lower in ENTITY_ICONS ? lower : "hash";
}

export interface GraphResult {
  entities: Record<string, unknown>[];
  relationships: Record<string, unknown>[];
  chunks: Record<string, unknown>[];
}

/** A structured result: JSON text of an object with entities, relationships or text chunks. */
export function readGraphResult(result: unknown): GraphResult | null {
  if (typeof result !== "string" || !result.trim().startsWith("{")) return null;
  let parsed: unknown;
  try {
    parsed = JSON.parse(result);
  } catch {
    return null;
  }
  if (!isRecord(parsed) || !("entities" in parsed || "relationships" in parsed || "text_chunks" in parsed)) return null;
  const records = (v: unknown) => list(v).filter(isRecord);
  return {
    entities: records(parsed.entities),
    relationships: records(parsed.relationships),
    chunks: records(parsed.text_chunks),
  };
}

export function graphHeader({ entities, relationships, chunks }: GraphResult): string {
  const base = `Trovati ${entities.length} entità, ${relationships.length} relazioni`;
  return chunks.length > 0 ? `${base}, ${chunks.length} testi` : base;
}

export function KnowledgeGraphSearch({ toolInvocation, collectionId }: CollectionToolViewProps) {
  const { state, result } = toolInvocation;
  const name = useCollectionName(collectionId);
  if (state === "partial-call" || state === "call") return <MagicMessage>Ricerca nel knowledge graph...</MagicMessage>;
  if (state !== "result") return null;
  const caption = <Caption>Knowledge Graph Search - {name || "Collection"}</Caption>;
  const graph = readGraphResult(result);
  if (!graph) return <div data-slot="tool-knowledge-graph">{caption}</div>;
  const { entities, relationships, chunks } = graph;
  if (entities.length + relationships.length + chunks.length === 0)
    return (
      <div data-slot="tool-knowledge-graph" className="flex flex-col gap-1">
        {caption}
        <div className="text-sm text-yellow-600">Nessun risultato trovato</div>
      </div>
    );
  return (
    <div data-slot="tool-knowledge-graph" className="flex flex-col gap-1">
      {caption}
      <Collapsible header={graphHeader(graph)}>
        {entities.length > 0 && (
          <section className="flex flex-col gap-1">
            <h4 className="text-xs font-semibold text-gray-700">Entità ({entities.length})</h4>
            {entities.slice(0, 10).map((entity, i) => {
              const type = str(entity.type) ?? "";
              const Icon = ENTITY_ICONS[entityIconKey(type)] ?? HashIcon;
              const description = str(entity.description);
              const percent = scorePercent(entity.score);
              return (
                <div key={i} data-slot="graph-entity" className="flex items-start gap-2 text-xs">
                  <Icon
                    className="mt-0.5 size-3.5 shrink-0 text-gray-500"
                    aria-hidden
                    data-icon={entityIconKey(type)}
                  />
                  <div className="min-w-0 flex-1">
                    <div className="font-medium break-words text-gray-900">{clip(str(entity.name) ?? "", 200)}</div>
                    <div className="break-words text-gray-500">
                      {clip(type, 100)}
                      {description ? ` • ${clip(description, 100)}` : ""}
                    </div>
                  </div>
                  {percent && <span className="shrink-0 text-gray-500">{percent}</span>}
                </div>
              );
            })}
          </section>
        )}
        {relationships.length > 0 && (
          <section className="flex flex-col gap-1">
            <h4 className="text-xs font-semibold text-gray-700">Relazioni ({relationships.length})</h4>
            {relationships.slice(0, 10).map((rel, i) => (
              <div key={i} data-slot="graph-relationship" className="flex flex-wrap items-center gap-1 text-xs">
                <span>{clip(str(rel.source) ?? "", 100)}</span>
                <ArrowRightIcon className="size-3" aria-hidden />
                <span className="rounded bg-gray-100 px-1.5 py-0.5 text-gray-700">{clip(str(rel.type) ?? "", 60)}</span>
                <ArrowRightIcon className="size-3" aria-hidden />
                <span>{clip(str(rel.target) ?? "", 100)}</span>
              </div>
            ))}
          </section>
        )}
        {chunks.length > 0 && (
          <section className="flex flex-col gap-1">
            <h4 className="text-xs font-semibold text-gray-700">Passaggi rilevanti ({chunks.length})</h4>
            {chunks.slice(0, 5).map((chunk, i) => (
              <p key={i} data-slot="graph-chunk" className="text-xs break-words text-gray-600 italic">
                “{clip(str(chunk.text) ?? "", 150)}”
              </p>
            ))}
          </section>
        )}
      </Collapsible>
    </div>
  );
}

function json(value: unknown): string {
  return asText(value, 20000);
}

function MailLines({ to, subject }: { to?: string; subject?: string }) {
  return (
    <>
      {to && <div className="text-xs text-gray-700">To: {to}</div>}
      {subject && <div className="text-xs text-gray-700">Subject: {subject}</div>}
    </>
  );
}

function ToggleLink({
  open,
  onToggle,
  show,
  hide,
}: {
  open: boolean;
  onToggle: () => void;
  show: string;
  hide: string;
}) {
  return (
    <button type="button" onClick={onToggle} className="w-fit text-xs text-blue-700 hover:underline">
      {open ? hide : show}
    </button>
  );
}

export function MCPPlugin({ toolInvocation }: ToolViewProps) {
  const { toolName, state, args, result } = toolInvocation;
  const [paramsOpen, setParamsOpen] = useState(false);
  const [detailsOpen, setDetailsOpen] = useState(false);
  const mail = isMailTool(toolName);
  const a = isRecord(args) ? args : {};
  const to = str(a.to);
  const subject = str(a.subject);
  const r = isRecord(result) ? result : undefined;
  const error = r && r.error != null && r.error !== false && r.error !== "" ? asText(r.error, 1000) : undefined;
  const running = state === "partial-call" || state === "call";

  let Icon: LucideIcon;
  let iconClass = "size-4";
  if (mail) {
    if (running) [Icon, iconClass] = [SendIcon, "size-4 animate-pulse text-blue-600"];
    else if (state === "result")
      [Icon, iconClass] = error ? [CircleXIcon, "size-4 text-red-600"] : [MailIcon, "size-4 text-green-600"];
    else Icon = MailIcon;
  } else if (running) [Icon, iconClass] = [Loader2Icon, "size-4 animate-spin text-gray-500"];
  else if (state === "result")
    [Icon, iconClass] = error ? [CircleXIcon, "size-4 text-red-600"] : [CircleCheckIcon, "size-4 text-green-600"];
  else [Icon, iconClass] = [CircleAlertIcon, "size-4 text-gray-500"];

  const hasArgs = Object.keys(a).length > 0;

  let body: React.ReactNode = null;
  if (running) {
    body = mail ? (
      <div className="flex flex-col gap-0.5">
        <div className="flex items-center gap-1.5 text-xs text-gray-600">
          <SendIcon className="size-3.5 animate-pulse" aria-hidden /> Sending email...
        </div>
        <MailLines to={to} subject={to ? subject : undefined} />
      </div>
    ) : (
      <div className="flex items-center gap-1.5 text-xs text-gray-600">
        <Loader2Icon className="size-3.5 animate-spin" aria-hidden /> Executing...
      </div>
    );
  } else if (state === "result") {
    if (error) body = <div className="text-xs break-words text-red-600">Error: {error}</div>;
    else if (mail && r?.type === "confirmation_required")
      body = (
        <div data-slot="mail-confirmation" className="flex flex-col gap-1.5">
          <div className="flex items-center gap-1.5 text-xs font-medium text-amber-700">
            <TriangleAlertIcon className="size-3.5" aria-hidden /> Email confirmation required
          </div>
          <MailLines to={to} subject={subject} />
          <div className="rounded-md border border-amber-200 bg-amber-50 p-2 text-xs break-words text-amber-900">
            {str(r.message) || "This action requires your confirmation."}
          </div>
          <div className="flex gap-2">
            <button type="button" className="rounded-md bg-blue-600 px-3 py-1 text-xs text-white">
              Confirm & Send
            </button>
            <button type="button" className="rounded-md border border-gray-300 px-3 py-1 text-xs text-gray-700">
              Cancel
            </button>
          </div>
        </div>
      );
    else if (mail)
      body = (
        <div className="flex flex-col gap-1">
          {detailsOpen ? (
            <pre className="h-40 overflow-auto rounded bg-gray-50 p-2 text-[11px] break-words whitespace-pre-wrap">
              {json({ args, result })}
            </pre>
          ) : (
            <MailLines to={to} subject={subject} />
          )}
          <ToggleLink
            open={detailsOpen}
            onToggle={() => setDetailsOpen((o) => !o)}
            show="Show details"
            hide="Hide details"
          />
        </div>
      );
    else body = <PluginResult result={result} open={detailsOpen} onToggle={() => setDetailsOpen((o) => !o)} />;
  }

  return (
    <div
      data-slot="tool-mcp"
      data-mail={mail || undefined}
      className="flex flex-col gap-2 rounded-xl border border-gray-200 bg-white p-3"
    >
      <div className="flex items-center gap-2">
        <Icon className={iconClass} aria-hidden data-slot="mcp-icon" />
        <span className="min-w-0 truncate text-sm font-medium text-gray-900" data-slot="mcp-name">
          {mail ? "Send Email" : pluginDisplayName(toolName)}
        </span>
        <span className="rounded bg-gray-100 px-1.5 py-0.5 text-[10px] font-semibold text-gray-600">MCP</span>
        {!mail && hasArgs && !paramsOpen && (
          <button
            type="button"
            onClick={() => setParamsOpen(true)}
            className="ml-auto text-xs text-blue-700 hover:underline"
          >
            Parameters
          </button>
        )}
      </div>
      {!mail && hasArgs && paramsOpen && (
        <div data-slot="mcp-parameters" className="rounded-lg bg-gray-900 p-2 text-gray-100">
          <div className="flex items-center justify-between text-xs font-medium">
            Parameters
            <button type="button" aria-label="Nascondi parametri" onClick={() => setParamsOpen(false)}>
              <ChevronUpIcon className="size-4" aria-hidden />
            </button>
          </div>
          <pre className="max-h-60 overflow-auto text-[11px] break-words whitespace-pre-wrap">{json(args)}</pre>
        </div>
      )}
      {body}
    </div>
  );
}

function PluginResult({ result, open, onToggle }: { result: unknown; open: boolean; onToggle: () => void }) {
  if (result === undefined || result === null) return null;
  let value: unknown = result;
  if (typeof result === "string") {
    try {
      value = JSON.parse(result);
    } catch {
      return <div className="text-xs break-words whitespace-pre-wrap text-gray-700">{clip(result, 5000)}</div>;
    }
  }
  if (value === null) return null;
  if (typeof value !== "object")
    return <div className="text-xs break-words whitespace-pre-wrap text-gray-700">{clip(asText(value), 5000)}</div>;
  return (
    <div className="flex flex-col gap-1">
      <ToggleLink open={open} onToggle={onToggle} show="Show result" hide="Hide result" />
      {open && (
        <pre className="max-h-60 overflow-auto rounded bg-gray-50 p-2 text-[11px] break-words whitespace-pre-wrap">
          {json(value)}
        </pre>
      )}
    </div>
  );
}
