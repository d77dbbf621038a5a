// The plugin manager: built-in tools switched on and off, installed plugins with their processes,
// and the two registries to install from.
import { DownloadIcon, PackageIcon, SearchIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { Input } from "@/components/input";
import { Skeleton } from "@/components/skeleton";
import {
  usePlugInDelete,
  usePlugInGetMCPPlugins,
  usePlugInGetOurRegistryPlugins,
  usePlugInGetRegistryPlugins,
  usePlugInInstallFromRegistry,
  usePlugInStartContainer,
  usePlugInStopContainer,
  usePlugInToggle,
  usePlugInUpdateFromRegistry,
} from "@/core/api/procedures/plug-in";
import type { InstalledPlugin, RegistryPlugin } from "@/core/api/procedures/records";
import { useUserGetToolSettings, useUserUpdateToolSettings } from "@/core/api/procedures/user";
import { ErrorLine, failureText } from "@/core/errors";
import { toast } from "@/core/shell/toast";
import { BUILT_IN_TOOLS, PluginListItem, RegistryPluginCard, ToolCard, type ListedPlugin } from "./cards";
import { useCatalogue } from "./catalogue";
import { matchesSearch, nextProgress, schemaEntries, updateRegistryId } from "./logic";
import { PluginConfigDialog } from "./PluginConfigDialog";
import { PluginSettingsDialog } from "./PluginSettingsDialog";

export const POLL_MS = 10_000;
const PROGRESS_STEP_MS = 500;

type Tab = "installed" | "registry";
type Source = "docker" | "our";

function listed(plugin: InstalledPlugin): ListedPlugin {
  const metadata = plugin.metadata ?? {};
  return {
    id: plugin.id,
    name: plugin.name ?? "",
    desc: plugin.desc ?? "",
    enabled: plugin.enabled ?? false,
    category: typeof metadata.category === "string" ? metadata.category : "general",
    ...(typeof metadata.icon === "string" ? { icon: metadata.icon } : {}),
    metadata,
    mcpConfig: plugin.mcpConfig ?? null,
    containerStatus: plugin.containerStatus ?? null,
  };
}

const message = (error: { message: string }) => error.message;

interface Outcome {
  onSuccess?: () => void;
  onError?: (error: Error) => void;
  onSettled?: () => void;
}

/**
 * Runs one call of a mutation with its own outcome. A mutation's per-call callbacks fire only for
 * its latest call; the marks here are per plugin and several calls may run at once.
 */
function settle<I>(mutation: { mutateAsync: (input: I) => Promise<unknown> }, input: I, outcome: Outcome): void {
  mutation
    .mutateAsync(input)
    .then(
      () => outcome.onSuccess?.(),
      (error: unknown) => outcome.onError?.(error instanceof Error ? error : new Error(String(error))),
    )
    .finally(() => outcome.onSettled?.());
}

/** Per-plugin marks: several plugins may be busy at once. */
function useMarks<T>() {
  const [marks, setMarks] = useState<Record<string, T>>({});
  return {
    marks,
    set: (id: string, value: T) => setMarks((old) => ({ ...old, [id]: value })),
    clear: (id: string) =>
      setMarks((old) => {
        const next = { ...old };
        delete next[id];
        return next;
      }),
  };
}

export function PluginManager() {
  const [search, setSearch] = useState("");
  const [tab, setTab] = useState<Tab>("installed");
  const [source, setSource] = useState<Source>("docker");
  const [localTools, setLocalTools] = useState<Record<string, boolean>>({});
  const [installTarget, setInstallTarget] = useState<RegistryPlugin>();
  const [settingsTarget, setSettingsTarget] = useState<InstalledPlugin>();
  const [deleteTarget, setDeleteTarget] = useState<InstalledPlugin>();
  const catalogue = useCatalogue();

  const toolSettings = useUserGetToolSettings();
  // Polled only while its tab is shown and an MCP plugin is installed.
  const installed = usePlugInGetMCPPlugins({
    refetchInterval: (query) =>
      tab === "installed" && (query.state.data ?? []).some((p) => p.type === "mcp-plugin") ? POLL_MS : false,
  });
  const docker = usePlugInGetRegistryPlugins({ enabled: tab === "registry" || source === "docker" });
  const ours = usePlugInGetOurRegistryPlugins();
  const registry = source === "docker" ? docker : ours;

  const operations = useMarks<"starting" | "stopping">();
  const deleting = useMarks<true>();
  const toggling = useMarks<true>();
  const installing = useMarks<number>();
  const [updating, setUpdating] = useState(false);
  const timers = useRef(new Map<string, ReturnType<typeof setInterval>>());
  useEffect(() => {
    const running = timers.current;
    return () => running.forEach((t) => clearInterval(t));
  }, []);

  const updateTools = useUserUpdateToolSettings();
  const toggle = usePlugInToggle();
  const remove = usePlugInDelete();
  const update = usePlugInUpdateFromRegistry();
  // A start that failed says why at once (the process's last line): trying again only repeats it.
  const start = usePlugInStartContainer({ retry: false });
  const stop = usePlugInStopContainer();
  const install = usePlugInInstallFromRegistry();

  const builtInOn = (id: string, defaultOn: boolean): boolean =>
    localTools[id] ?? (toolSettings.data as Record<string, boolean | undefined> | undefined)?.[id] ?? defaultOn;

  const switchBuiltIn = (id: string, on: boolean) => {
    const before = builtInOn(id, BUILT_IN_TOOLS.find((t) => t.id === id)!.defaultOn);
    setLocalTools((old) => ({ ...old, [id]: on }));
    settle(
      updateTools,
      { [id]: on },
      {
        onSuccess: () => {
          toast.success("Impostazioni strumenti aggiornate");
          void toolSettings.refetch();
        },
        onError: (error) => {
          // The switch goes back to what the box still has.
          setLocalTools((old) => ({ ...old, [id]: before }));
          toast.error(`Errore nell'aggiornamento dello strumento: ${message(error)}`);
        },
      },
    );
  };

  const switchPlugin = (plugin: InstalledPlugin) => {
    const wasOn = plugin.enabled ?? false;
    toggling.set(plugin.id, true);
    settle(
      toggle,
      { id: plugin.id },
      {
        onSuccess: () => {
          toast.success(
            wasOn
              ? "🔴 Strumento disattivato - Le funzionalità sono state rimosse"
              : "🟢 Strumento attivato - Le funzionalità sono ora disponibili",
          );
          void installed.refetch();
        },
        onError: (error) => toast.error(`Errore nell'aggiornamento dello strumento: ${message(error)}`),
        onSettled: () => toggling.clear(plugin.id),
      },
    );
  };

  const confirmDelete = () => {
    const plugin = deleteTarget;
    if (!plugin) return;
    setDeleteTarget(undefined);
    deleting.set(plugin.id, true);
    settle(remove, plugin.id, {
      onSuccess: () => {
        toast.success("Strumento rimosso");
        void installed.refetch();
      },
      onError: (error) => toast.error(`Errore nella rimozione: ${message(error)}`),
      onSettled: () => deleting.clear(plugin.id),
    });
  };

  const updatePlugin = (plugin: InstalledPlugin) => {
    const registryId = updateRegistryId(plugin);
    if (!registryId) return void toast.error("Cannot update: Registry ID not found for this plugin");
    setUpdating(true);
    settle(
      update,
      { pluginId: plugin.id, registryId },
      {
        onSuccess: () => {
          toast.success("🎉 Plugin aggiornato con successo!");
          void installed.refetch();
        },
        onError: (error) => toast.error(`Errore nell'aggiornamento: ${message(error)}`),
        onSettled: () => setUpdating(false),
      },
    );
  };

  const container = (plugin: InstalledPlugin, action: "start" | "stop") => {
    operations.set(plugin.id, action === "start" ? "starting" : "stopping");
    settle(
      action === "start" ? start : stop,
      { pluginId: plugin.id },
      {
        onSuccess: () => {
          toast.success(action === "start" ? "Container avviato" : "Container fermato");
          void installed.refetch();
        },
        onError: (error) => {
          toast.error(
            `${action === "start" ? "Errore avvio container" : "Errore arresto container"}: ${message(error)}`,
          );
          void installed.refetch();
        },
        onSettled: () => operations.clear(plugin.id),
      },
    );
  };

  const stopProgress = (id: string) => {
    clearInterval(timers.current.get(id));
    timers.current.delete(id);
    installing.clear(id);
  };

  const installNow = (plugin: RegistryPlugin) => {
    installing.set(plugin.id, 0);
    const timer = setInterval(() => {
      // The bar moves on by chance and holds short of the end until the box has answered.
      setProgress(plugin.id);
    }, PROGRESS_STEP_MS);
    timers.current.set(plugin.id, timer);
    settle(
      install,
      { id: plugin.id, registryPlugin: plugin },
      {
        onSuccess: () => {
          toast.success("✅ Strumento installato con successo");
          void installed.refetch();
          setTab("installed");
          stopProgress(plugin.id);
        },
        onError: (error) => {
          toast.error(`❌ Errore installazione: ${message(error)}`);
          stopProgress(plugin.id);
        },
      },
    );
  };
  const progressRef = useRef<Record<string, number>>({});
  const setProgress = (id: string) => {
    const next = nextProgress(progressRef.current[id] ?? 0, Math.random());
    progressRef.current[id] = next;
    installing.set(id, next);
  };

  const onInstall = (plugin: RegistryPlugin) => {
    progressRef.current[plugin.id] = 0;
    if (Object.keys(schemaEntries(plugin.configSchema)).length > 0) setInstallTarget(plugin);
    else installNow(plugin);
  };

  const tools = BUILT_IN_TOOLS.filter((t) => matchesSearch({ name: t.name, description: t.description }, search));
  const plugins = (installed.data ?? []).filter((p) => matchesSearch({ name: p.name, description: p.desc }, search));
  const available = (registry.data ?? []).filter((p) => matchesSearch(p, search));

  return (
    <div data-slot="plugin-manager" className="mx-auto flex w-full max-w-5xl flex-col gap-5 p-4 md:p-6">
      <div className="relative">
        <SearchIcon className="absolute top-1/2 left-3 size-4 -translate-y-1/2 text-gray-400" aria-hidden />
        <Input
          className="pl-9"
          placeholder="Cerca strumenti..."
          aria-label="Cerca strumenti"
          value={search}
          onChange={(e) => setSearch(e.target.value)}
        />
      </div>

      <div role="tablist" className="flex gap-1 rounded-lg bg-gray-100 p-1">
        {(
          [
            ["installed", "Installati", PackageIcon],
            ["registry", "Disponibili", DownloadIcon],
          ] as const
        ).map(([id, label, Icon]) => (
          <button
            key={id}
            type="button"
            role="tab"
            aria-selected={tab === id}
            onClick={() => setTab(id)}
            className={`flex flex-1 items-center justify-center gap-2 rounded-md px-3 py-1.5 text-sm ${tab === id ? "bg-white font-medium shadow-sm" : "text-gray-600"}`}
          >
            <Icon className="size-4" aria-hidden />
            {label}
          </button>
        ))}
      </div>

      {tab === "installed" ? (
        <div role="tabpanel" aria-label="Installati" className="flex flex-col gap-6">
          <section className="flex flex-col gap-3">
            <h2 className="text-sm font-semibold text-gray-700">Strumenti Integrati</h2>
            {toolSettings.isError ? (
              // Switches drawn from defaults would write them over the user's own settings.
              <ErrorLine message={failureText(toolSettings.error)} onRetry={() => void toolSettings.refetch()} />
            ) : (
              <div className="grid gap-3 md:grid-cols-2">
                {tools.map((tool) => (
                  <ToolCard
                    key={tool.id}
                    tool={tool}
                    enabled={builtInOn(tool.id, tool.defaultOn)}
                    onToggle={(on) => switchBuiltIn(tool.id, on)}
                  />
                ))}
              </div>
            )}
          </section>
          <section className="flex flex-col gap-3">
            <h2 className="text-sm font-semibold text-gray-700">Strumenti Aggiuntivi</h2>
            {installed.isPending ? (
              [0, 1, 2].map((i) => <Skeleton key={i} className="h-16 w-full" />)
            ) : installed.isError ? (
              <ErrorLine message={failureText(installed.error)} onRetry={() => void installed.refetch()} />
            ) : plugins.length === 0 ? (
              <div className="rounded-lg border border-dashed border-gray-200 p-6 text-center">
                <p className="text-sm text-gray-600">Nessuno strumento aggiuntivo installato</p>
                <p className="text-xs text-gray-500">Vai alla scheda "Disponibili" per installare nuovi strumenti</p>
              </div>
            ) : (
              plugins.map((plugin) => (
                <PluginListItem
                  key={plugin.id}
                  plugin={listed(plugin)}
                  marks={{
                    operation: operations.marks[plugin.id],
                    deleting: deleting.marks[plugin.id] === true,
                    toggling: toggling.marks[plugin.id] === true,
                    updating,
                  }}
                  onStart={() => container(plugin, "start")}
                  onStop={() => container(plugin, "stop")}
                  onUpdate={() => updatePlugin(plugin)}
                  onConfigure={() => setSettingsTarget(plugin)}
                  onDelete={() => setDeleteTarget(plugin)}
                  onToggle={() => switchPlugin(plugin)}
                />
              ))
            )}
          </section>
        </div>
      ) : (
        <div role="tabpanel" aria-label="Disponibili" className="flex flex-col gap-4">
          <div className="flex flex-wrap items-center gap-3 text-sm">
            <label htmlFor="plugin-source" className="font-medium">
              Sorgente:
            </label>
            <select
              id="plugin-source"
              className="rounded-md border border-gray-200 bg-white px-2 py-1"
              value={source}
              onChange={(e) => setSource(e.target.value as Source)}
            >
              <option value="docker">Docker Registry (Pubblico)</option>
              <option value="our">Vireo Pro Registry</option>
            </select>
            <span className="text-gray-500">{`${available.length} strumenti disponibili`}</span>
          </div>
          <div className="grid gap-4 md:grid-cols-2 lg:grid-cols-3">
            {available.map((plugin) => (
              <RegistryPluginCard
                key={plugin.id}
                plugin={plugin}
                installing={installing.marks[plugin.id] !== undefined}
                progress={installing.marks[plugin.id] ?? 0}
                onInstall={() => onInstall(plugin)}
              />
            ))}
          </div>
        </div>
      )}

      {installTarget ? (
        <PluginConfigDialog
          plugin={installTarget}
          catalogue={catalogue}
          onClose={() => setInstallTarget(undefined)}
          onInstalled={() => {
            void installed.refetch();
            setTab("installed");
          }}
        />
      ) : null}
      {settingsTarget ? (
        <PluginSettingsDialog
          plugin={settingsTarget}
          catalogue={catalogue}
          onClose={() => setSettingsTarget(undefined)}
          onSaved={() => void installed.refetch()}
        />
      ) : null}
      <Dialog open={deleteTarget !== undefined} onOpenChange={(open) => !open && setDeleteTarget(undefined)}>
        <DialogContent data-slot="plugin-delete-dialog">
          <DialogHeader>
            <DialogTitle>⚠️ Conferma eliminazione</DialogTitle>
            <DialogDescription>
              {`Sei sicuro di voler rimuovere lo strumento "${deleteTarget?.name ?? ""}"? Questa azione non può essere annullata e il container Docker associato verrà fermato.`}
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button type="button" variant="outline" onClick={() => setDeleteTarget(undefined)}>
              Annulla
            </Button>
            <Button type="button" variant="destructive" onClick={confirmDelete}>
              Elimina
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
