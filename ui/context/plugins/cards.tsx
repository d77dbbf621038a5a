// The rows and cards of the plugin manager: a built-in tool, an installed plugin, a registry plugin.
import {
  BrainIcon,
  CalculatorIcon,
  CloudIcon,
  DownloadIcon,
  GlobeIcon,
  LinkIcon,
  Loader2Icon,
  PackageIcon,
  PlayIcon,
  RefreshCwIcon,
  SettingsIcon,
  SparklesIcon,
  SquareIcon,
  Trash2Icon,
  type LucideIcon,
} from "lucide-react";
import { Button } from "@/components/button";
import { Switch } from "@/components/switch";
import type { RegistryPlugin } from "@/core/api/procedures/records";
import { formatSize, iconKind, progressLabel } from "./logic";

export interface BuiltInTool {
  id: "calculate" | "webSearch" | "fetch" | "getWeather" | "addAReasoningStep" | "artifact";
  name: string;
  description: string;
  category: string;
  defaultOn: boolean;
  Icon: LucideIcon;
}

export const BUILT_IN_TOOLS: readonly BuiltInTool[] = [
  {
    id: "calculate",
    name: "Calcolatrice",
    description: "Esegue calcoli matematici complessi",
    category: "utility",
    defaultOn: true,
    Icon: CalculatorIcon,
  },
  {
    id: "webSearch",
    name: "Ricerca Web",
    description: "Cerca informazioni su internet",
    category: "web",
    defaultOn: true,
    Icon: GlobeIcon,
  },
  {
    id: "fetch",
    name: "Recupera URL",
    description: "Recupera contenuti da URL specifici",
    category: "web",
    defaultOn: true,
    Icon: LinkIcon,
  },
  {
    id: "getWeather",
    name: "Meteo",
    description: "Ottieni previsioni meteo e condizioni attuali",
    category: "utility",
    defaultOn: true,
    Icon: CloudIcon,
  },
  {
    id: "addAReasoningStep",
    name: "Ragionamento",
    description: "Aggiungi passaggi di ragionamento per problemi complessi",
    category: "ai",
    defaultOn: false,
    Icon: BrainIcon,
  },
  {
    id: "artifact",
    name: "Artifact",
    description: "Crea documenti automaticamente usando template intelligenti",
    category: "productivity",
    defaultOn: true,
    Icon: SparklesIcon,
  },
];

export function ToolCard({
  tool,
  enabled,
  onToggle,
}: {
  tool: BuiltInTool;
  enabled: boolean;
  onToggle: (on: boolean) => void;
}) {
  const { Icon } = tool;
  return (
    <div data-slot="tool-card" className="flex items-center gap-3 rounded-lg border border-gray-200 bg-white p-3">
      <span
        className={`flex size-9 shrink-0 items-center justify-center rounded-md ${enabled ? "bg-blue-100 text-blue-600" : "bg-gray-100 text-gray-500"}`}
      >
        <Icon className="size-5" aria-hidden />
      </span>
      <div className="min-w-0 flex-1">
        <p className="text-sm font-medium">{tool.name}</p>
        <p className="truncate text-xs text-gray-500">{tool.description}</p>
      </div>
      <div className="flex flex-col items-center gap-1">
        <Switch checked={enabled} onCheckedChange={onToggle} aria-label={tool.name} />
        <span className="text-[11px] text-gray-500">{enabled ? "Attivo" : "Disattivo"}</span>
      </div>
    </div>
  );
}

/** An icon text as a picture, an emoji, or the package symbol. */
function PluginIcon({ icon, fallback }: { icon: unknown; fallback: unknown }) {
  for (const [value, maxEmoji] of [
    [icon, 4],
    [fallback, 2],
  ] as const) {
    const kind = iconKind(value, maxEmoji);
    if (kind === "image") return <img src={value as string} alt="" className="size-8 rounded object-cover" />;
    if (kind === "emoji")
      return (
        <span className="text-2xl" aria-hidden>
          {value as string}
        </span>
      );
  }
  return <PackageIcon className="size-6 text-gray-500" aria-hidden />;
}

export interface ListedPlugin {
  id: string;
  name: string;
  desc: string;
  enabled: boolean;
  category: string;
  icon?: string;
  metadata: Record<string, unknown>;
  mcpConfig: { type?: string; serverName?: string; configSchema?: unknown } | null;
  containerStatus: string | null;
}

const STATUS: Record<string, [string, string]> = {
  running: ["Attivo", "bg-green-500"],
  stopped: ["Fermato", "bg-red-500"],
};

export interface PluginMarks {
  operation?: "starting" | "stopping" | undefined;
  deleting: boolean;
  toggling: boolean;
  updating: boolean;
}

export function PluginListItem({
  plugin,
  marks,
  onStart,
  onStop,
  onUpdate,
  onConfigure,
  onDelete,
  onToggle,
}: {
  plugin: ListedPlugin;
  marks: PluginMarks;
  onStart: () => void;
  onStop: () => void;
  onUpdate: () => void;
  onConfigure: () => void;
  onDelete: () => void;
  onToggle: () => void;
}) {
  const docker = plugin.mcpConfig?.type === "docker";
  const status = plugin.containerStatus ?? "";
  const [label, dot] = STATUS[status] ?? ["Non trovato", "bg-gray-400"];
  const busy = marks.operation !== undefined;
  return (
    <div
      data-slot="plugin-list-item"
      data-plugin={plugin.name}
      className="flex items-center gap-3 rounded-lg border border-gray-200 bg-white p-3"
    >
      <span className="flex size-10 shrink-0 items-center justify-center">
        <PluginIcon icon={plugin.icon} fallback={plugin.metadata.icon} />
      </span>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <p className="truncate text-sm font-medium">{plugin.name}</p>
          {docker ? (
            <span className="flex items-center gap-1 text-xs text-gray-600" data-slot="plugin-status">
              <span className={`size-2 rounded-full ${dot}`} aria-hidden />
              {label}
            </span>
          ) : null}
        </div>
        <p className="truncate text-xs text-gray-500">{plugin.desc}</p>
      </div>
      <div className="flex items-center gap-1">
        {docker && (status === "stopped" || status === "not_found") ? (
          <Button
            type="button"
            variant="ghost"
            size="icon"
            aria-label="Avvia"
            title="Avvia"
            disabled={busy}
            onClick={onStart}
          >
            {marks.operation === "starting" ? (
              <Loader2Icon className="animate-spin" aria-hidden />
            ) : (
              <PlayIcon aria-hidden />
            )}
          </Button>
        ) : null}
        {docker && status === "running" ? (
          <Button
            type="button"
            variant="ghost"
            size="icon"
            aria-label="Ferma"
            title="Ferma"
            disabled={busy}
            onClick={onStop}
          >
            {marks.operation === "stopping" ? (
              <Loader2Icon className="animate-spin" aria-hidden />
            ) : (
              <SquareIcon aria-hidden />
            )}
          </Button>
        ) : null}
        <Button
          type="button"
          variant="ghost"
          size="icon"
          title="Aggiorna plugin"
          aria-label="Aggiorna plugin"
          disabled={marks.updating}
          onClick={onUpdate}
        >
          <RefreshCwIcon className={marks.updating ? "animate-spin" : undefined} aria-hidden />
        </Button>
        <Button
          type="button"
          variant="ghost"
          size="icon"
          aria-label="Configura"
          title="Configura"
          onClick={onConfigure}
        >
          <SettingsIcon aria-hidden />
        </Button>
        <Button
          type="button"
          variant="ghost"
          size="icon"
          aria-label="Elimina"
          title="Elimina"
          disabled={marks.deleting}
          onClick={onDelete}
        >
          {marks.deleting ? <Loader2Icon className="animate-spin" aria-hidden /> : <Trash2Icon aria-hidden />}
        </Button>
        <Switch
          checked={plugin.enabled}
          disabled={marks.toggling}
          onCheckedChange={onToggle}
          aria-label={`${plugin.name} attivo`}
        />
      </div>
    </div>
  );
}

export function RegistryPluginCard({
  plugin,
  installing,
  progress,
  onInstall,
}: {
  plugin: RegistryPlugin;
  installing: boolean;
  progress: number;
  onInstall: () => void;
}) {
  const icon = iconKind(plugin.icon, 2) === "emoji" ? plugin.icon : plugin.icon ? undefined : "🔌";
  const author = `di ${plugin.author || "Unknown"}`;
  const size = plugin.size ? ` • ${formatSize(plugin.size)}` : "";
  const downloads = plugin.downloads && plugin.downloads > 0 ? ` • ${plugin.downloads.toLocaleString()} download` : "";
  const done = progress >= 100;
  return (
    <div
      data-slot="registry-plugin-card"
      data-plugin={plugin.name ?? plugin.id}
      className="flex flex-col gap-3 rounded-lg border border-gray-200 bg-white p-4"
    >
      <div className="flex items-start gap-3">
        <span className="flex size-10 shrink-0 items-center justify-center text-2xl" aria-hidden>
          {icon ?? <PackageIcon className="size-6 text-gray-500" />}
        </span>
        <div className="min-w-0 flex-1">
          <p className="flex items-center gap-1 text-sm font-semibold">
            {plugin.name || plugin.id || "Unknown Plugin"}
            {plugin.featured ? <SparklesIcon className="size-4 text-amber-500" aria-label="In evidenza" /> : null}
          </p>
          <p className="line-clamp-2 text-xs text-gray-600">{plugin.description || "No description available"}</p>
          <p className="mt-1 text-[11px] text-gray-500">
            {author}
            {size}
            {downloads}
          </p>
        </div>
      </div>
      {plugin.tags && plugin.tags.length > 0 ? (
        <div className="flex flex-wrap gap-1">
          {plugin.tags.slice(0, 3).map((tag) => (
            <span key={tag} className="rounded-full bg-gray-100 px-2 py-0.5 text-[11px] text-gray-600">
              {tag}
            </span>
          ))}
        </div>
      ) : null}
      {installing ? (
        <div className="flex flex-col gap-1" data-slot="install-progress">
          <div className="flex justify-between text-[11px] text-gray-600">
            <span>{progressLabel(progress)}</span>
            <span>{Math.round(progress)}%</span>
          </div>
          <div
            role="progressbar"
            aria-valuenow={Math.round(progress)}
            aria-valuemin={0}
            aria-valuemax={100}
            className="h-2 overflow-hidden rounded-full bg-gray-100"
          >
            <div
              className={`h-full transition-all ${done ? "bg-green-500" : "bg-blue-500"}`}
              style={{ width: `${progress}%` }}
            />
          </div>
        </div>
      ) : null}
      <Button type="button" className="mt-auto" disabled={installing} onClick={onInstall}>
        {installing ? (
          done ? (
            "Installazione completata"
          ) : (
            "Installazione in corso..."
          )
        ) : (
          <>
            <DownloadIcon aria-hidden /> Installa strumento
          </>
        )}
      </Button>
    </div>
  );
}
