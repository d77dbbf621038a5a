import type { PluginToolRef } from "../assistant/script.js";
import type { BoxServices } from "../services.js";

/**
 * One tool per enabled plugin of the user whose process runs: the first one taking a query, else
 * the first one listed. A plugin that cannot list its tools is left out.
 */
export async function runningPluginTools(s: BoxServices, userId: string): Promise<PluginToolRef[]> {
  const rows = s.db
    .prepare("SELECT id, registry_id, name FROM plugins WHERE user_id = ? AND enabled = 1 ORDER BY created_at, rowid")
    .all(userId) as { id: string; registry_id: string; name: string }[];
  const refs: PluginToolRef[] = [];
  for (const row of rows.filter((r) => s.plugins.isRunning(r.id))) {
    try {
      const tools = await s.plugins.tools(row.id);
      const tool = tools.find((t) => t.params.includes("query")) ?? tools[0];
      if (!tool) continue;
      refs.push({
        plugin: row.name,
        name: `${row.registry_id.replace(/[^A-Za-z0-9_]/g, "_")}_${tool.name}`,
        params: tool.params,
        call: async (args) => (await s.plugins.call(row.id, tool.name, args)).result,
      });
    } catch {
      /* gone meanwhile */
    }
  }
  return refs;
}
