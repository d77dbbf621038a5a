import { z } from "zod";
import { fromJson, toJson } from "../../db.js";
import { fail, procedure, router } from "../../wire/trpc.js";
import {
  findRegistryPlugin,
  registryListing,
  registryOf,
  type RegistryPlugin,
  type RegistrySource,
} from "../catalog.js";
import { isPluginEnvName, settingsEnvironment, type PluginLaunch } from "../plugins/runner.js";
import type { BoxServices } from "../services.js";
import { idSchema } from "./common.js";

interface PluginRow {
  id: string;
  user_id: string;
  registry_id: string;
  registry_source: RegistrySource;
  name: string;
  desc: string;
  enabled: number;
  type: string;
  container_status: string;
  mcp_config: string;
  metadata: string;
  settings: string | null;
  created_at: number;
  updated_at: number;
}

type Settings = Record<string, unknown>;

const settingsSchema = z
  .record(z.string().min(1).max(200), z.unknown())
  .refine((v) => Object.keys(v).length <= 200, "at most 200 settings")
  .refine((v) => JSON.stringify(v).length <= 100_000, "settings are too large");

function metadataOf(plugin: RegistryPlugin, source: RegistrySource): Record<string, unknown> {
  return {
    registryId: plugin.id,
    registrySource: source,
    category: plugin.category,
    icon: plugin.icon,
    author: plugin.author,
    version: plugin.version,
    description: plugin.description,
    configSchema: plugin.configSchema,
    dockerImage: plugin.dockerImage,
    tags: plugin.tags,
    features: plugin.features ?? [],
    documentationUrl: plugin.documentationUrl,
    requirements: { minMemory: "256MB", minCpu: "0.25", capabilities: ["network"] },
  };
}

function toPlugin(row: PluginRow): Record<string, unknown> {
  return {
    id: row.id,
    name: row.name,
    desc: row.desc,
    enabled: row.enabled === 1,
    type: row.type,
    containerStatus: row.container_status,
    mcpConfig: fromJson(row.mcp_config, {}),
    metadata: fromJson(row.metadata, {}),
    createdAt: new Date(row.created_at),
    updatedAt: new Date(row.updated_at),
  };
}

/** A required configuration value is missing when absent, empty text or an empty list; false and 0 are values. */
function missingRequired(plugin: RegistryPlugin, config: Settings): string[] {
  return Object.entries(plugin.configSchema)
    .filter(([name, field]) => {
      const value = config[name] ?? field.default;
      return (
        field.required &&
        (value === undefined ||
          value === null ||
          (typeof value === "string" && value.trim() === "") ||
          (Array.isArray(value) && value.length === 0))
      );
    })
    .map(([name]) => name);
}

/** Custom variables ("CUSTOM_ENV_<n>" = { key, value }) must name plain environment variables, each once. */
function checkCustomVariables(settings: Settings): void {
  const seen = new Set<string>();
  for (const [name, value] of Object.entries(settings)) {
    if (!name.startsWith("CUSTOM_ENV_")) continue;
    const key = value && typeof value === "object" && "key" in value ? String(value.key).trim() : "";
    if (!isPluginEnvName(key)) fail("BAD_REQUEST", `Invalid variable name: ${key.slice(0, 100) || "(empty)"}`);
    if (seen.has(key)) fail("BAD_REQUEST", `The variable ${key} is set twice`);
    seen.add(key);
  }
}

/**
 * Tool plugins: installed per user from the two registries; Docker plugins get
 * a container whose start-up, stop and restart run as box processes.
 */
export function plugInRouter(s: BoxServices) {
  const get = (id: string, userId: string): PluginRow => {
    const row = s.db.prepare("SELECT * FROM plugins WHERE id = ? AND user_id = ?").get(id, userId) as
      PluginRow | undefined;
    return row ?? fail("NOT_FOUND", `No installed plugin ${id}`);
  };
  const setStatus = (id: string, status: string): void => {
    s.db.prepare("UPDATE plugins SET container_status = ?, updated_at = ? WHERE id = ?").run(status, s.clock.now(), id);
  };
  const isDocker = (row: PluginRow): boolean => fromJson<{ type?: string }>(row.mcp_config, {}).type === "docker";

  const exists = (id: string): PluginRow | undefined =>
    s.db.prepare("SELECT * FROM plugins WHERE id = ?").get(id) as PluginRow | undefined;

  /** How the plugin's process starts: its settings (or, never saved, the schema's defaults) as environment. */
  const launchOf = (row: PluginRow): PluginLaunch => {
    const schema =
      findRegistryPlugin(row.registry_id)?.plugin.configSchema ??
      fromJson<{ configSchema?: RegistryPlugin["configSchema"] }>(row.mcp_config, {}).configSchema ??
      {};
    const saved = row.settings === null ? null : fromJson<Settings>(row.settings, {});
    const settings =
      saved ??
      Object.fromEntries(
        Object.entries(schema)
          .filter(([, f]) => f.default !== undefined)
          .map(([k, f]) => [k, f.default]),
      );
    const { env, secrets } = settingsEnvironment(
      settings,
      Object.entries(schema)
        .filter(([, f]) => f.type === "password")
        .map(([k]) => k),
    );
    return {
      pluginId: row.id,
      registryId: row.registry_id,
      name: row.name,
      env,
      secrets,
      required: Object.entries(schema)
        .filter(([, f]) => f.required)
        .map(([k]) => k),
    };
  };

  /** Starts (or restarts) the plugin's process in the background, as a task of the box. */
  const bringUp = (row: PluginRow, action: "Install" | "Restart" | "Update"): void => {
    s.tasks.start("plugin_container", `${action} ${row.name}`, { users: [row.user_id] }, async (task) => {
      // A first start pulls the image.
      if (action === "Install") await task.sleep(1500);
      const current = exists(row.id);
      if (!current) return;
      try {
        await (action === "Install" ? s.plugins.start(launchOf(current)) : s.plugins.restart(launchOf(current)));
        if (exists(row.id)) setStatus(row.id, "running");
        else await s.plugins.stop(row.id);
      } catch {
        if (exists(row.id)) setStatus(row.id, "stopped");
      }
    });
  };

  const list = (userId: string, onlyEnabled: boolean): Record<string, unknown>[] =>
    (
      s.db
        .prepare(
          `SELECT * FROM plugins WHERE user_id = ? ${onlyEnabled ? "AND enabled = 1" : ""} ORDER BY created_at, rowid`,
        )
        .all(userId) as PluginRow[]
    ).map(toPlugin);

  return router({
    getMCPPlugins: procedure.query(({ ctx }) => list(ctx.user.id, false)),
    getEnabledMCPPlugins: procedure.query(({ ctx }) => list(ctx.user.id, true)),
    getRegistryPlugins: procedure.query(() => registryOf("docker").map(registryListing)),
    getOurRegistryPlugins: procedure.query(() => registryOf("our").map(registryListing)),

    getUserConfig: procedure.input(z.object({ pluginId: idSchema })).query(({ ctx, input }) => {
      const row = get(input.pluginId, ctx.user.id);
      return { pluginId: row.id, settings: row.settings === null ? null : fromJson<Settings>(row.settings, {}) };
    }),

    updateUserConfig: procedure
      .input(z.object({ pluginId: idSchema, settings: settingsSchema }))
      .mutation(({ ctx, input }) => {
        const row = get(input.pluginId, ctx.user.id);
        checkCustomVariables(input.settings);
        s.db
          .prepare("UPDATE plugins SET settings = ?, updated_at = ? WHERE id = ?")
          .run(toJson(input.settings), s.clock.now(), row.id);
        // A running container picks the new environment up by restarting.
        if (isDocker(row) && row.container_status === "running") bringUp(row, "Restart");
        return { pluginId: row.id, settings: input.settings };
      }),

    installFromRegistry: procedure
      .input(
        z.object({
          id: idSchema,
          registryPlugin: z.record(z.string(), z.unknown()).optional(),
          config: settingsSchema.optional().nullable(),
        }),
      )
      .mutation(({ ctx, input }) => {
        const found = findRegistryPlugin(input.id) ?? fail("NOT_FOUND", `No plugin ${input.id} in the registries`);
        const { plugin, source } = found;
        if (s.db.prepare("SELECT 1 FROM plugins WHERE user_id = ? AND registry_id = ?").get(ctx.user.id, plugin.id)) {
          fail("CONFLICT", `${plugin.name} is already installed`);
        }
        const config = input.config ?? {};
        checkCustomVariables(config);
        const missing = missingRequired(plugin, config);
        if (input.config && missing.length > 0)
          fail("BAD_REQUEST", `Missing required configuration: ${missing.join(", ")}`);
        const id = s.ids.next();
        const now = s.clock.now();
        const docker = plugin.transport === "docker";
        s.db
          .prepare(
            `INSERT INTO plugins (id, user_id, registry_id, registry_source, name, desc, enabled, type, container_status, mcp_config, metadata, settings, created_at, updated_at)
             VALUES (?, ?, ?, ?, ?, ?, 1, 'mcp-plugin', ?, ?, ?, ?, ?, ?)`,
          )
          .run(
            id,
            ctx.user.id,
            plugin.id,
            source,
            plugin.name,
            plugin.description,
            docker ? "not_found" : "not_applicable",
            toJson({ type: plugin.transport, serverName: plugin.serverName, configSchema: plugin.configSchema }),
            toJson(metadataOf(plugin, source)),
            input.config ? toJson(config) : null,
            now,
            now,
          );
        const row = get(id, ctx.user.id);
        if (docker) bringUp(row, "Install");
        return toPlugin(row);
      }),

    updateFromRegistry: procedure
      .input(z.object({ pluginId: idSchema, registryId: idSchema }))
      .mutation(({ ctx, input }) => {
        const row = get(input.pluginId, ctx.user.id);
        const found =
          findRegistryPlugin(input.registryId) ?? fail("NOT_FOUND", `No plugin ${input.registryId} in the registries`);
        s.db
          .prepare(
            "UPDATE plugins SET registry_id = ?, registry_source = ?, desc = ?, metadata = ?, mcp_config = ?, updated_at = ? WHERE id = ?",
          )
          .run(
            found.plugin.id,
            found.source,
            found.plugin.description,
            toJson(metadataOf(found.plugin, found.source)),
            toJson({
              type: found.plugin.transport,
              serverName: found.plugin.serverName,
              configSchema: found.plugin.configSchema,
            }),
            s.clock.now(),
            row.id,
          );
        if (isDocker(row) && row.container_status === "running") bringUp(row, "Update");
        return toPlugin(get(row.id, ctx.user.id));
      }),

    toggle: procedure.input(z.object({ id: idSchema })).mutation(({ ctx, input }) => {
      const row = get(input.id, ctx.user.id);
      s.db
        .prepare("UPDATE plugins SET enabled = ?, updated_at = ? WHERE id = ?")
        .run(row.enabled === 1 ? 0 : 1, s.clock.now(), row.id);
      return toPlugin(get(row.id, ctx.user.id));
    }),

    delete: procedure.input(idSchema).mutation(async ({ ctx, input }) => {
      const row = get(input, ctx.user.id);
      s.db.prepare("DELETE FROM plugins WHERE id = ?").run(row.id);
      await s.plugins.stop(row.id);
      s.plugins.forget(row.id);
      return { id: row.id };
    }),

    startContainer: procedure.input(z.object({ pluginId: idSchema })).mutation(async ({ ctx, input }) => {
      const row = get(input.pluginId, ctx.user.id);
      if (!isDocker(row)) fail("BAD_REQUEST", `${row.name} does not run in a container`);
      try {
        await s.plugins.start(launchOf(row));
      } catch (err) {
        if (exists(row.id)) setStatus(row.id, "stopped");
        fail("INTERNAL_SERVER_ERROR", err instanceof Error ? err.message : `${row.name} did not start`);
      }
      if (exists(row.id)) setStatus(row.id, "running");
      return toPlugin(get(row.id, ctx.user.id));
    }),

    stopContainer: procedure.input(z.object({ pluginId: idSchema })).mutation(async ({ ctx, input }) => {
      const row = get(input.pluginId, ctx.user.id);
      if (!isDocker(row)) fail("BAD_REQUEST", `${row.name} does not run in a container`);
      await s.plugins.stop(row.id);
      setStatus(row.id, "stopped");
      return toPlugin(get(row.id, ctx.user.id));
    }),

    /** The last output lines of the plugin's process, secrets replaced. */
    getLogs: procedure.input(z.object({ pluginId: idSchema })).query(({ ctx, input }) => {
      const row = get(input.pluginId, ctx.user.id);
      return { pluginId: row.id, lines: s.plugins.logs(row.id) };
    }),
  });
}
