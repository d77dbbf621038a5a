// The plugin manager's rules, apart from the screen: which schema a plugin's settings follow, when a
// value counts as given, what a save sends, what is masked, and how sizes and progress read.
import type { InstalledPlugin, RegistryPlugin } from "@/core/api/procedures/records";

export interface ConfigFieldSchema {
  type: string;
  description?: string;
  required?: boolean;
  default?: unknown;
  pattern?: string;
}

export type ConfigSchema = Record<string, ConfigFieldSchema>;

export interface CatalogueEntry {
  name?: string;
  description?: string;
  config?: unknown;
}

export type Catalogue = Record<string, CatalogueEntry>;

/** The entries of a schema that count: objects with a `type`. */
export function schemaEntries(raw: unknown): ConfigSchema {
  if (!raw || typeof raw !== "object" || Array.isArray(raw)) return {};
  const out: ConfigSchema = {};
  for (const [name, field] of Object.entries(raw as Record<string, unknown>)) {
    if (field && typeof field === "object" && typeof (field as { type?: unknown }).type === "string")
      out[name] = field as ConfigFieldSchema;
  }
  return out;
}

const isEmpty = (schema: ConfigSchema): boolean => Object.keys(schema).length === 0;

function record(value: unknown): Record<string, unknown> {
  return value && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

export const metadataOf = (plugin: InstalledPlugin): Record<string, unknown> => record(plugin.metadata);
export const manifestOf = (plugin: InstalledPlugin): Record<string, unknown> => record(metadataOf(plugin).manifest);

/** A manifest field, else the metadata's. */
export function manifestField(plugin: InstalledPlugin, name: string): unknown {
  return manifestOf(plugin)[name] ?? metadataOf(plugin)[name];
}

export const TARN_SCHEMA: ConfigSchema = {
  TARN_API_URL: { type: "string", required: false, description: "Base URL for the TARN API", default: "Tarn Url" },
  TARN_API_KEY: {
    type: "string",
    required: true,
    description: "Your API key for authentication (required for protected endpoints)",
  },
};

/** The registry id a plugin's record is looked up by. */
export function registryLookupId(plugin: InstalledPlugin): string | undefined {
  const id = metadataOf(plugin).registryId ?? plugin.mcpConfig?.serverName;
  return typeof id === "string" && id ? id : undefined;
}

/** The registry record: the own registry's first, the public one's only when the own one has none. */
export function findRegistryRecord(
  plugin: InstalledPlugin,
  ours: readonly RegistryPlugin[] | undefined,
  docker: readonly RegistryPlugin[] | undefined,
): RegistryPlugin | undefined {
  const id = registryLookupId(plugin);
  if (!id) return undefined;
  return ours?.find((p) => p.id === id) ?? docker?.find((p) => p.id === id);
}

/** The first non-empty of the manifest's, the metadata's, the registry record's and the server's schema. */
export function manifestSchema(plugin: InstalledPlugin, registry?: RegistryPlugin): ConfigSchema {
  for (const raw of [
    manifestOf(plugin).configSchema,
    metadataOf(plugin).configSchema,
    registry?.configSchema,
    plugin.mcpConfig?.configSchema,
  ]) {
    const schema = schemaEntries(raw);
    if (!isEmpty(schema)) return schema;
  }
  return plugin.name === "TARN Ticketing" ? TARN_SCHEMA : {};
}

/** The catalogue's entry for a plugin: by server name, by it without "mcp/", else by the plugin's name. */
export function catalogueEntry(plugin: InstalledPlugin, catalogue: Catalogue): CatalogueEntry | undefined {
  const server = plugin.mcpConfig?.serverName ?? "";
  if (server && catalogue[server]) return catalogue[server];
  const bare = server.replace(/^mcp\//, "");
  if (bare && catalogue[bare]) return catalogue[bare];
  const name = (plugin.name ?? "").toLowerCase();
  if (!name) return undefined;
  const key = Object.keys(catalogue).find((k) => name.includes(k) || k.includes(name));
  return key === undefined ? undefined : catalogue[key];
}

/** The fields the settings dialog shows: the manifest schema's, else the catalogue's. */
export function shownSchema(plugin: InstalledPlugin, manifest: ConfigSchema, catalogue: Catalogue): ConfigSchema {
  if (!isEmpty(manifest)) return manifest;
  return schemaEntries(catalogueEntry(plugin, catalogue)?.config);
}

/** A field's pattern: its own, else the catalogue's for a field of the same name. */
export function patternOf(name: string, field: ConfigFieldSchema, catalogue: Catalogue): string | undefined {
  if (field.pattern) return field.pattern;
  for (const entry of Object.values(catalogue)) {
    const known = schemaEntries(entry.config)[name];
    if (known?.pattern) return known.pattern;
  }
  return undefined;
}

/** Whether a value breaks its pattern; a pattern that is not a valid expression checks nothing. */
export function breaksPattern(value: unknown, pattern: string | undefined): boolean {
  if (!pattern || typeof value !== "string" || value === "") return false;
  try {
    return !new RegExp(pattern).test(value);
  } catch {
    return false;
  }
}

/** A required value is missing when absent, blank text or an empty list; false and 0 are values. */
export function isMissing(value: unknown): boolean {
  return (
    value === undefined ||
    value === null ||
    (typeof value === "string" && value.trim() === "") ||
    (Array.isArray(value) && value.length === 0)
  );
}

/** The first required field without a value. */
export function firstMissing(schema: ConfigSchema, values: Record<string, unknown>): string | undefined {
  return Object.entries(schema).find(([name, field]) => field.required && isMissing(values[name]))?.[0];
}

/** The schema's defaults as form values. */
export function defaultsOf(schema: ConfigSchema): Record<string, unknown> {
  return Object.fromEntries(
    Object.entries(schema)
      .filter(([, f]) => f.default !== undefined)
      .map(([k, f]) => [k, f.default]),
  );
}

/** Text of a plain value; anything else as JSON. */
export function scalarText(value: unknown): string {
  if (value === undefined || value === null) return "";
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  return JSON.stringify(value);
}

export interface CustomRow {
  id: string;
  key: string;
  value: string;
}

/** Saved settings split into form values and custom-variable rows. */
export function splitSettings(settings: Record<string, unknown>): {
  values: Record<string, unknown>;
  rows: CustomRow[];
} {
  const values: Record<string, unknown> = {};
  const rows: CustomRow[] = [];
  for (const [name, value] of Object.entries(settings)) {
    const custom = record(value);
    if (name.startsWith("CUSTOM_ENV_") && "key" in custom && "value" in custom) {
      rows.push({ id: name, key: scalarText(custom.key), value: scalarText(custom.value) });
    } else values[name] = value;
  }
  return { values, rows };
}

/** What a save sends: booleans and given values, then the custom rows numbered from 0. */
export function settingsToSend(values: Record<string, unknown>, rows: readonly CustomRow[]): Record<string, unknown> {
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(values)) {
    if (typeof value === "boolean" || (value !== undefined && value !== null && value !== "")) out[name] = value;
  }
  rows.forEach((row, i) => {
    out[`CUSTOM_ENV_${i}`] = { key: row.key.trim(), value: row.value ?? "" };
  });
  return out;
}

/** Environment variable names: letters, digits and "_", not starting with a digit. */
export const isEnvName = (name: string): boolean => /^[A-Za-z_][A-Za-z0-9_]*$/.test(name);

/** Why the custom rows cannot be saved, or undefined. */
export function customRowsProblem(rows: readonly CustomRow[], fieldNames: readonly string[]): string | undefined {
  const seen = new Set<string>();
  for (const row of rows) {
    const key = row.key.trim();
    if (!key) return "Tutte le variabili personalizzate devono avere un nome";
    if (!isEnvName(key))
      return `Nome variabile non valido: "${key}" (solo lettere, cifre e _, senza iniziare con una cifra)`;
    if (fieldNames.includes(key)) return `La variabile "${key}" è già un campo della configurazione`;
    if (seen.has(key)) return `La variabile "${key}" è presente più volte`;
    seen.add(key);
  }
  return undefined;
}

/** Secrets by name: passwords, secrets, keys and tokens. */
export const isSecretName = (name: string): boolean => /password|secret|key|token/i.test(name);

export const MASK = "••••";

/** Settings for showing: secret values (by name, by a password field, custom rows by their key) replaced. */
export function maskSettings(settings: unknown, schema: ConfigSchema = {}): unknown {
  if (!settings || typeof settings !== "object" || Array.isArray(settings)) return settings;
  const out: Record<string, unknown> = {};
  for (const [name, value] of Object.entries(settings as Record<string, unknown>)) {
    const custom = record(value);
    if (name.startsWith("CUSTOM_ENV_") && "key" in custom) {
      out[name] = isSecretName(String(custom.key)) && custom.value ? { ...custom, value: MASK } : value;
    } else if ((isSecretName(name) || schema[name]?.type === "password") && !isMissing(value)) out[name] = MASK;
    else out[name] = value;
  }
  return out;
}

/** Bytes as the registry card shows them. */
export function formatSize(bytes: number): string {
  const MIB = 1024 * 1024;
  return bytes >= MIB ? `${(bytes / MIB).toFixed(1)} MB` : `${Math.round(bytes / 1024)} KB`;
}

/** The registry id an update uses. */
export function updateRegistryId(plugin: Pick<InstalledPlugin, "name" | "metadata">): string | undefined {
  const id = record(plugin.metadata).registryId;
  if (typeof id === "string" && id) return id;
  return plugin.name === "TARN Ticketing" ? "tarn-ticketing" : undefined;
}

export function progressLabel(progress: number): string {
  if (progress < 30) return "Preparazione...";
  if (progress < 70) return "Download in corso...";
  if (progress < 100) return "Finalizzazione...";
  return "Completato!";
}

/** The simulated download stops short of the end until the box has answered. */
export const PROGRESS_HOLD = 90;

export function nextProgress(progress: number, random: number): number {
  return Math.min(PROGRESS_HOLD, progress + 30 * random);
}

/** How an icon text shows: a picture address, an emoji (of at most `maxEmoji` characters), or nothing. */
export function iconKind(icon: unknown, maxEmoji: number): "image" | "emoji" | undefined {
  if (typeof icon !== "string" || !icon) return undefined;
  if (icon.startsWith("http")) return "image";
  return [...icon].length <= maxEmoji ? "emoji" : undefined;
}

/** Only http(s) addresses are opened. */
export function isWebAddress(url: unknown): url is string {
  if (typeof url !== "string") return false;
  try {
    const parsed = new URL(url);
    return parsed.protocol === "http:" || parsed.protocol === "https:";
  } catch {
    return false;
  }
}

/** Name or description contains the text, ignoring case. */
export function matchesSearch(item: { name?: string | null; description?: string | null }, text: string): boolean {
  const q = text.trim().toLowerCase();
  if (!q) return true;
  return (item.name ?? "").toLowerCase().includes(q) || (item.description ?? "").toLowerCase().includes(q);
}
