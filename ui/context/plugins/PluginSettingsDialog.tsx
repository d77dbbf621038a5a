// The settings of an installed plugin: its configuration fields, custom environment variables, the
// start command override, information, what would be saved, and its process's last output lines.
import { Loader2Icon, PlusIcon, Trash2Icon } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import { Button } from "@/components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { Input } from "@/components/input";
import {
  usePlugInGetOurRegistryPlugins,
  usePlugInGetRegistryPlugins,
  usePlugInGetLogs,
  usePlugInGetUserConfig,
  usePlugInUpdateUserConfig,
} from "@/core/api/procedures/plug-in";
import type { InstalledPlugin } from "@/core/api/procedures/records";
import { openUrl } from "@/core/session/openUrl";
import { toast } from "@/core/shell/toast";
import { ConfigField } from "./ConfigField";
import {
  customRowsProblem,
  defaultsOf,
  findRegistryRecord,
  firstMissing,
  isSecretName,
  isWebAddress,
  manifestField,
  manifestSchema,
  maskSettings,
  metadataOf,
  settingsToSend,
  shownSchema,
  splitSettings,
  type Catalogue,
  type CustomRow,
} from "./logic";
import { useFieldProblems } from "./useFieldProblems";

type Tab = "config" | "vars" | "info" | "debug" | "log";

const MCP_COMMAND = "MCP_COMMAND";

export interface PluginSettingsDialogProps {
  plugin: InstalledPlugin;
  catalogue: Catalogue;
  onClose: () => void;
  onSaved: () => void;
}

const text = (value: unknown): string | undefined =>
  typeof value === "string" && value ? value : typeof value === "number" ? String(value) : undefined;

function Json({ value }: { value: unknown }) {
  return (
    <pre className="max-h-48 overflow-auto rounded-md bg-gray-50 p-2 font-mono text-xs">
      {JSON.stringify(value ?? null, null, 2)}
    </pre>
  );
}

function InfoLine({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="flex gap-2 text-sm">
      <span className="w-32 shrink-0 font-medium text-gray-600">{label}</span>
      <span className="min-w-0 break-words">{children}</span>
    </div>
  );
}

export function PluginSettingsDialog({ plugin, catalogue, onClose, onSaved }: PluginSettingsDialogProps) {
  const userConfig = usePlugInGetUserConfig(plugin.id);
  const ours = usePlugInGetOurRegistryPlugins();
  const docker = usePlugInGetRegistryPlugins({ enabled: ours.isSuccess || ours.isError });
  // A box without the log answers an error: the tab stays hidden.
  const logs = usePlugInGetLogs(plugin.id, { retry: false, refetchInterval: 5000 });
  const registry = findRegistryRecord(plugin, ours.data, docker.data);
  const manifest = manifestSchema(plugin, registry);
  const schema = shownSchema(plugin, manifest, catalogue);
  const metadata = metadataOf(plugin);
  const hasMetadata = Object.keys(metadata).length > 0;

  const [tab, setTab] = useState<Tab>("config");
  const [values, setValues] = useState<Record<string, unknown>>({});
  const [rows, setRows] = useState<CustomRow[]>([]);
  const fields = useFieldProblems();

  // Seeded once per opening, from the first configuration that arrives: later loads (polling,
  // refetches after a save) never overwrite what the user is typing.
  const seeded = useRef(false);
  // The fields mount once seeded: number and object fields take their first value when they mount.
  const [ready, setReady] = useState(false);
  useEffect(() => {
    if (seeded.current || !userConfig.isSuccess) return;
    seeded.current = true;
    setReady(true);
    const saved = userConfig.data.settings;
    if (saved && typeof saved === "object") {
      const split = splitSettings(saved);
      setValues(split.values);
      setRows(split.rows);
    } else setValues(defaultsOf(manifest));
  }, [userConfig.isSuccess, userConfig.data, manifest]);

  const save = usePlugInUpdateUserConfig({
    onSuccess: () => {
      toast.success("Configurazione aggiornata con successo!");
      setTimeout(
        () => toast("Il container verrà riavviato con la nuova configurazione", { icon: "🔄", duration: 5000 }),
        500,
      );
      onClose();
      onSaved();
    },
    onError: (error) => toast.error(`Errore nell'aggiornamento: ${error.message}`),
    onSettled: () => void userConfig.refetch(),
  });

  const toSend = settingsToSend(values, rows);
  const submit = () => {
    const missing = firstMissing(schema, values);
    if (missing) return void toast.error(`Il campo "${missing}" è obbligatorio`);
    const rowProblem = customRowsProblem(rows, Object.keys(schema));
    if (rowProblem) return void toast.error(rowProblem);
    if (!fields.check(schema, values, catalogue)) return;
    save.mutate({ pluginId: plugin.id, settings: toSend });
  };

  const icon = text(manifestField(plugin, "icon")) ?? text(metadata.icon) ?? "🔧";
  const version = text(manifestField(plugin, "version"));
  const description =
    text(manifestField(plugin, "description")) ?? text(plugin.desc) ?? "Configura le impostazioni per questo strumento";
  const requirements = manifestField(plugin, "requirements") as
    { minMemory?: unknown; minCpu?: unknown; capabilities?: unknown } | undefined;
  const features = manifestField(plugin, "features");
  const tags = manifestField(plugin, "tags");
  const docs = manifestField(plugin, "documentationUrl");
  const commandRow = rows.find((r) => r.key.trim() === MCP_COMMAND);
  const setRow = (id: string, change: Partial<CustomRow>) =>
    setRows((old) => old.map((r) => (r.id === id ? { ...r, ...change } : r)));
  const addRow = () => setRows((old) => [...old, { id: `env_${Date.now()}`, key: "", value: "" }]);

  const tabs: [Tab, string][] = [
    ["config", "Configurazione"],
    ["vars", "Variabili"],
    ...(hasMetadata ? ([["info", "Info"]] as [Tab, string][]) : []),
    ["debug", "Debug"],
    ...(logs.isSuccess ? ([["log", "Log"]] as [Tab, string][]) : []),
  ];

  return (
    <Dialog open onOpenChange={(open) => !open && !save.isPending && onClose()}>
      <DialogContent className="max-h-[88vh] overflow-y-auto sm:max-w-2xl" data-slot="plugin-settings-dialog">
        <DialogHeader>
          <DialogTitle>
            {icon} Impostazioni {plugin.name}
            {version ? <span className="ml-2 text-sm font-normal text-gray-500">v{version}</span> : null}
          </DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        {!ready && !userConfig.isError ? (
          <div className="flex justify-center py-10" role="status" aria-label="Caricamento">
            <Loader2Icon className="size-6 animate-spin text-gray-400" aria-hidden />
          </div>
        ) : (
          <div className="flex flex-col gap-4">
            <div role="tablist" className="flex gap-1 rounded-lg bg-gray-100 p-1">
              {tabs.map(([id, label]) => (
                <button
                  key={id}
                  type="button"
                  role="tab"
                  aria-selected={tab === id}
                  onClick={() => setTab(id)}
                  className={`flex-1 rounded-md px-3 py-1.5 text-sm ${tab === id ? "bg-white font-medium shadow-sm" : "text-gray-600"}`}
                >
                  {label}
                </button>
              ))}
            </div>

            {tab === "config" ? (
              <div role="tabpanel" className="flex flex-col gap-4">
                {Object.keys(schema).length === 0 ? (
                  <div className="flex flex-col items-start gap-3">
                    <p className="text-sm text-gray-500">Nessuna configurazione predefinita disponibile.</p>
                    <Button type="button" variant="outline" onClick={() => setTab("vars")}>
                      Aggiungi variabili personalizzate
                    </Button>
                  </div>
                ) : (
                  <>
                    <p className="text-sm text-gray-600">Configura le impostazioni predefinite per questo strumento:</p>
                    {Object.entries(schema).map(([name, field]) => (
                      <ConfigField
                        key={name}
                        name={name}
                        field={field}
                        value={values[name]}
                        onChange={(value) => {
                          fields.setProblem(name, undefined);
                          setValues((old) => ({ ...old, [name]: value }));
                        }}
                        problem={fields.problems[name]}
                        onProblem={(problem) => fields.setProblem(name, problem)}
                      />
                    ))}
                  </>
                )}
              </div>
            ) : null}

            {tab === "vars" ? (
              <div role="tabpanel" className="flex flex-col gap-3">
                <p className="text-sm text-gray-600">
                  Aggiungi variabili d'ambiente personalizzate per configurare il container:
                </p>
                <p className="text-xs text-gray-500">
                  Queste variabili verranno passate al container Docker come variabili d'ambiente.
                </p>
                {rows.length === 0 ? (
                  <div className="flex flex-col items-start gap-3">
                    <p className="text-sm text-gray-500">Nessuna variabile personalizzata configurata</p>
                    <Button type="button" variant="outline" onClick={addRow}>
                      <PlusIcon aria-hidden /> Aggiungi variabile
                    </Button>
                  </div>
                ) : (
                  <>
                    {rows.map((row, i) => (
                      <div key={row.id} className="flex items-center gap-2" data-slot="custom-variable">
                        <Input
                          aria-label={`Nome variabile ${i + 1}`}
                          className="font-mono"
                          placeholder="Nome variabile (es. API_KEY)"
                          value={row.key}
                          onChange={(e) => setRow(row.id, { key: e.target.value })}
                        />
                        <Input
                          aria-label={`Valore variabile ${i + 1}`}
                          type={isSecretName(row.key) ? "password" : "text"}
                          autoComplete="off"
                          placeholder="Valore"
                          value={row.value}
                          onChange={(e) => setRow(row.id, { value: e.target.value })}
                        />
                        <Button
                          type="button"
                          variant="ghost"
                          size="icon"
                          aria-label={`Elimina variabile ${i + 1}`}
                          onClick={() => setRows((old) => old.filter((r) => r.id !== row.id))}
                        >
                          <Trash2Icon aria-hidden />
                        </Button>
                      </div>
                    ))}
                    <Button type="button" variant="outline" className="self-start" onClick={addRow}>
                      <PlusIcon aria-hidden /> Aggiungi altra variabile
                    </Button>
                  </>
                )}
                {plugin.type === "mcp-plugin" ? (
                  <section className="mt-2 flex flex-col gap-2 border-t pt-3">
                    <h3 className="text-sm font-semibold">Impostazioni Avanzate MCP</h3>
                    <label htmlFor="plugin-mcp-command" className="text-sm font-medium">
                      Comando MCP
                    </label>
                    <p className="text-xs text-gray-500">
                      Sovrascrivi il comando di avvio del server MCP (es. node /app/build/index.js)
                    </p>
                    <Input
                      id="plugin-mcp-command"
                      className="font-mono"
                      placeholder="Lascia vuoto per usare il default"
                      value={commandRow?.value ?? ""}
                      onChange={(e) => {
                        const value = e.target.value;
                        if (commandRow) setRow(commandRow.id, { value });
                        else if (value)
                          setRows((old) => [...old, { id: `mcp_cmd_${Date.now()}`, key: MCP_COMMAND, value }]);
                      }}
                    />
                  </section>
                ) : null}
              </div>
            ) : null}

            {tab === "info" ? (
              <div role="tabpanel" className="flex flex-col gap-2">
                <InfoLine label="Versione">{version ?? "N/A"}</InfoLine>
                <InfoLine label="Autore">{text(manifestField(plugin, "author")) ?? "Unknown"}</InfoLine>
                <InfoLine label="Categoria">{text(manifestField(plugin, "category")) ?? "general"}</InfoLine>
                {text(manifestField(plugin, "dockerImage")) ? (
                  <InfoLine label="Docker Image">
                    <code>{text(manifestField(plugin, "dockerImage"))}</code>
                  </InfoLine>
                ) : null}
                {text(manifestField(plugin, "entrypoint")) ? (
                  <InfoLine label="Entrypoint">
                    <code>{text(manifestField(plugin, "entrypoint"))}</code>
                  </InfoLine>
                ) : null}
                {Array.isArray(tags) && tags.length > 0 ? <InfoLine label="Tags">{tags.join(", ")}</InfoLine> : null}
                {requirements && typeof requirements === "object" ? (
                  <InfoLine label="Requisiti">
                    {text(requirements.minMemory) ? (
                      <span className="block">Memoria minima: {text(requirements.minMemory)}</span>
                    ) : null}
                    {text(requirements.minCpu) ? (
                      <span className="block">CPU minima: {text(requirements.minCpu)}</span>
                    ) : null}
                    {Array.isArray(requirements.capabilities) ? (
                      <span className="block">Capabilities: {requirements.capabilities.join(", ")}</span>
                    ) : null}
                  </InfoLine>
                ) : null}
                {Array.isArray(features) && features.length > 0 ? (
                  <InfoLine label="Funzionalità">
                    <ul className="list-disc pl-4">
                      {features.map((f) => (
                        <li key={String(f)}>{String(f)}</li>
                      ))}
                    </ul>
                  </InfoLine>
                ) : null}
                {isWebAddress(docs) ? (
                  <button
                    type="button"
                    className="self-start text-sm text-blue-600 hover:underline"
                    onClick={() =>
                      openUrl(docs).catch((error: unknown) => console.error("Failed to open the documentation:", error))
                    }
                  >
                    📚 Documentazione
                  </button>
                ) : null}
              </div>
            ) : null}

            {tab === "debug" ? (
              <div role="tabpanel" className="flex flex-col gap-3 text-sm">
                <section>
                  <h3 className="font-semibold">Schema Configurazione</h3>
                  <p className="text-xs text-gray-500">Schema della configurazione dal manifest:</p>
                  <Json value={manifest} />
                </section>
                <section>
                  <h3 className="font-semibold">Configurazione Salvata</h3>
                  <p className="text-xs text-gray-500">Questa è la configurazione attualmente salvata nel database:</p>
                  <Json value={maskSettings(userConfig.data?.settings, schema)} />
                </section>
                <section>
                  <h3 className="font-semibold">Configurazione Corrente (non salvata)</h3>
                  <p className="text-xs text-gray-500">
                    Questa è la configurazione che verrà salvata quando premi "Salva":
                  </p>
                  <Json value={maskSettings(toSend, schema)} />
                </section>
                <section>
                  <h3 className="font-semibold">Metadata Plugin</h3>
                  <p className="text-xs text-gray-500">Metadata completo del plugin:</p>
                  <Json value={metadata} />
                </section>
              </div>
            ) : null}

            {tab === "log" ? (
              <div role="tabpanel" className="flex flex-col gap-2">
                <p className="text-xs text-gray-500">Ultime righe scritte dal processo dello strumento:</p>
                <pre
                  data-slot="plugin-log"
                  className="max-h-72 overflow-auto rounded-md bg-gray-900 p-2 font-mono text-xs text-gray-100"
                >
                  {(logs.data?.lines ?? []).join("\n") || "Nessuna riga"}
                </pre>
              </div>
            ) : null}
          </div>
        )}
        <DialogFooter>
          <Button type="button" variant="outline" onClick={onClose} disabled={save.isPending}>
            Annulla
          </Button>
          <Button
            type="button"
            onClick={submit}
            disabled={save.isPending || !userConfig.isSuccess}
            aria-busy={save.isPending || undefined}
          >
            {save.isPending ? (
              <>
                <Loader2Icon className="animate-spin" aria-hidden /> Salvataggio...
              </>
            ) : (
              "Salva configurazione"
            )}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
