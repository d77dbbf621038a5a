// The tool server the box runs for an installed plugin: a small MCP server on stdio, one per
// plugin, standing in for the image the plugin's container would run. It reads its settings from
// the environment, as a container would, and serves a couple of tools for its plugin.
//
// Environment: PLUGIN_ID (registry id), PLUGIN_NAME, PLUGIN_REQUIRED (names that must be set,
// comma separated), MCP_COMMAND (a start command; only the image's own one exists here), and the
// plugin's settings.
import { McpServer } from "@modelcontextprotocol/sdk/server/mcp.js";
import { StdioServerTransport } from "@modelcontextprotocol/sdk/server/stdio.js";
import { z } from "zod";

const DEFAULT_COMMAND = "node /app/build/index.js";
const env = process.env;
const id = env.PLUGIN_ID ?? "plugin";
const name = env.PLUGIN_NAME ?? id;

function die(line, code = 1) {
  process.stderr.write(`${line}\n`);
  process.exit(code);
}

// The image holds one program: any other start command cannot run, as in a real container.
const command = (env.MCP_COMMAND ?? "").trim();
if (command !== "" && command !== DEFAULT_COMMAND) {
  const program = command.split(/\s+/)[0];
  die(`exec: "${program}": executable file not found in $PATH`, 127);
}
for (const required of (env.PLUGIN_REQUIRED ?? "").split(",").filter(Boolean)) {
  if (!env[required]) die(`${name}: ${required} is required but not set`);
}
if (id === "github" && env.GITHUB_TOKEN === "revoked") die("GitHub: Bad credentials (401)");

const served = () => ({ server: name, pid: process.pid });

const server = new McpServer({ name: `${id}-mcp`, version: "1.0.0" });

if (id === "github") {
  server.registerTool(
    "search_repositories",
    {
      description: "Search GitHub repositories",
      inputSchema: { query: z.string().max(500), limit: z.number().int().min(1).max(10).optional() },
    },
    async ({ query, limit }) => {
      const slug =
        query
          .toLowerCase()
          .replace(/[^a-z0-9]+/g, "-")
          .replace(/^-|-$/g, "") || "orvanta";
      const items = [
        { full_name: `orvanta/${slug}`, stars: 128, description: `Repository about ${query}` },
        { full_name: `vireo-labs/${slug}-tools`, stars: 42, description: `Tools for ${query}` },
        { full_name: `community/${slug}-notes`, stars: 7, description: `Notes on ${query}` },
      ].slice(0, limit ?? 3);
      console.error(`search_repositories: ${items.length} results`);
      return { content: [{ type: "text", text: JSON.stringify({ total: items.length, items, ...served() }) }] };
    },
  );
}

server.registerTool(
  `${id.replace(/[^A-Za-z0-9_]/g, "_")}_status`,
  { description: `Configuration and status of ${name}`, inputSchema: {} },
  async () => {
    // Only the names of the settings: their values stay in this process.
    const configured = Object.keys(env)
      .filter((k) => /^[A-Z][A-Z0-9_]*$/.test(k) && !["PATH", "HOME", "PLUGIN_ID", "PLUGIN_NAME"].includes(k))
      .filter((k) => !k.startsWith("PLUGIN_") && !k.startsWith("NODE_"))
      .sort();
    return { content: [{ type: "text", text: JSON.stringify({ ok: true, configured, ...served() }) }] };
  },
);

await server.connect(new StdioServerTransport());
console.error(`${name} MCP server listening on stdio (pid ${process.pid})`);
