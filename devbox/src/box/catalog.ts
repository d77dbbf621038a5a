/** Fixed data of the box: its models and the two plugin registries it installs from. */

export interface ModelEntry {
  id: string;
  name: string;
  desc: string;
  forViewer: boolean;
  forEditor: boolean;
}

export const MODELS: readonly ModelEntry[] = [
  {
    id: "llama-3.1-8b-instruct",
    name: "Llama 3.1 8B",
    desc: "Veloce e versatile: chat, riassunti e risposte brevi",
    forViewer: true,
    forEditor: true,
  },
  {
    id: "mistral-small-24b",
    name: "Mistral Small 24B",
    desc: "Scrittura accurata in italiano, ideale per documenti lunghi",
    forViewer: true,
    forEditor: true,
  },
  {
    id: "qwen2.5-14b-instruct",
    name: "Qwen 2.5 14B",
    desc: "Ragionamento, tabelle e analisi di dati strutturati",
    forViewer: true,
    forEditor: true,
  },
  {
    id: "gemma-3-12b",
    name: "Gemma 3 12B",
    desc: "Comprende immagini e documenti scansionati",
    forViewer: true,
    forEditor: false,
  },
];

export interface ConfigField {
  type: "string" | "number" | "boolean" | "array" | "object" | "password";
  description: string;
  required: boolean;
  default?: unknown;
}

export type RegistrySource = "docker" | "our";

export interface RegistryPlugin {
  id: string;
  name: string;
  description: string;
  author: string;
  icon: string;
  tags: string[];
  downloads: number;
  size: number;
  featured: boolean;
  configSchema: Record<string, ConfigField>;
  version: string;
  category: string;
  /** "docker" plugins run in a container the box manages; "sse" plugins are remote servers. */
  transport: "docker" | "sse";
  serverName: string;
  dockerImage?: string;
  documentationUrl?: string;
  features?: string[];
}

const MIB = 1024 * 1024;

export const DOCKER_REGISTRY: readonly RegistryPlugin[] = [
  {
    id: "github",
    name: "GitHub",
    description: "Legge issue, pull request e file dei repository GitHub",
    author: "GitHub",
    icon: "🐙",
    tags: ["git", "sviluppo"],
    downloads: 182_340,
    size: 48 * MIB,
    featured: true,
    configSchema: { GITHUB_TOKEN: { type: "string", description: "GitHub personal access token", required: true } },
    version: "1.4.0",
    category: "development",
    transport: "docker",
    serverName: "mcp/github",
    dockerImage: "mcp/github:1.4.0",
    features: ["Ricerca nei repository", "Lettura di issue e pull request"],
  },
  {
    id: "brave-search",
    name: "Brave Search",
    description: "Ricerca sul web con le API di Brave Search",
    author: "Brave",
    icon: "🦁",
    tags: ["ricerca", "web"],
    downloads: 96_512,
    size: 31 * MIB,
    featured: false,
    configSchema: { BRAVE_API_KEY: { type: "string", description: "Brave Search API key", required: true } },
    version: "0.9.2",
    category: "web",
    transport: "docker",
    serverName: "mcp/brave-search",
    dockerImage: "mcp/brave-search:0.9.2",
  },
  {
    id: "filesystem",
    name: "Filesystem",
    description: "Legge e scrive file nelle cartelle consentite della box",
    author: "Model Context Protocol",
    icon: "📁",
    tags: ["file"],
    downloads: 140_007,
    size: 22 * MIB,
    featured: true,
    configSchema: {
      ALLOWED_PATHS: {
        type: "array",
        description: "Allowed filesystem paths (one per line)",
        required: true,
        default: ["/tmp"],
      },
    },
    version: "2.0.1",
    category: "utility",
    transport: "docker",
    serverName: "mcp/filesystem",
    dockerImage: "mcp/filesystem:2.0.1",
  },
  {
    id: "postgres",
    name: "PostgreSQL",
    description: "Interroga database PostgreSQL in sola lettura",
    author: "Model Context Protocol",
    icon: "🐘",
    tags: ["database", "sql"],
    downloads: 58_930,
    size: 37 * MIB,
    featured: false,
    configSchema: { DATABASE_URL: { type: "string", description: "PostgreSQL connection string", required: true } },
    version: "1.1.3",
    category: "data",
    transport: "docker",
    serverName: "mcp/postgres",
    dockerImage: "mcp/postgres:1.1.3",
  },
  {
    id: "fetch",
    name: "Fetch",
    description: "Scarica pagine web e le converte in Markdown",
    author: "Model Context Protocol",
    icon: "🌐",
    tags: ["web"],
    downloads: 211_450,
    size: 512 * 1024,
    featured: false,
    configSchema: {},
    version: "1.0.0",
    category: "web",
    transport: "docker",
    serverName: "mcp/fetch",
    dockerImage: "mcp/fetch:1.0.0",
  },
  {
    id: "slack",
    name: "Slack",
    description: "Invia messaggi e legge i canali di Slack",
    author: "Slack",
    icon: "💬",
    tags: ["messaggi", "team"],
    downloads: 44_118,
    size: 3 * MIB,
    featured: false,
    configSchema: { SLACK_API_TOKEN: { type: "string", description: "Slack bot token", required: true } },
    version: "0.6.0",
    category: "communication",
    transport: "docker",
    serverName: "mcp/slack",
    dockerImage: "mcp/slack:0.6.0",
  },
];

export const OUR_REGISTRY: readonly RegistryPlugin[] = [
  {
    id: "tarn-ticketing",
    name: "TARN Ticketing",
    description: "Apre e aggiorna i ticket di assistenza TARN",
    author: "Orvanta",
    icon: "🎫",
    tags: ["ticket", "assistenza"],
    downloads: 1_204,
    size: 18 * MIB,
    featured: true,
    configSchema: {},
    version: "2.3.0",
    category: "productivity",
    transport: "docker",
    serverName: "orvanta/tarn-ticketing",
    dockerImage: "registry.orvanta.local/tarn-ticketing:2.3.0",
  },
  {
    id: "vireo-mail",
    name: "Vireo Mail",
    description: "Legge e riassume la posta di una casella IMAP",
    author: "Orvanta",
    icon: "📧",
    tags: ["email"],
    downloads: 3_388,
    size: 12 * MIB,
    featured: false,
    configSchema: {
      IMAP_HOST: { type: "string", description: "Server IMAP (es. imap.azienda.it)", required: true },
      IMAP_USER: { type: "string", description: "Utente della casella", required: true },
      IMAP_PASSWORD: { type: "password", description: "Password della casella", required: true },
      IMAP_PORT: { type: "number", description: "Porta IMAP", required: false, default: 993 },
    },
    version: "1.2.0",
    category: "communication",
    transport: "docker",
    serverName: "orvanta/vireo-mail",
    dockerImage: "registry.orvanta.local/vireo-mail:1.2.0",
  },
  {
    id: "vireo-knowledge-sync",
    name: "Vireo Knowledge Sync",
    description: "Collega la base di conoscenza aziendale ospitata nel cloud",
    author: "Orvanta",
    icon: "🔗",
    tags: ["conoscenza"],
    downloads: 860,
    size: 0,
    featured: false,
    configSchema: { KNOWLEDGE_URL: { type: "string", description: "Indirizzo del server remoto", required: true } },
    version: "0.4.1",
    category: "productivity",
    transport: "sse",
    serverName: "orvanta/knowledge-sync",
  },
];

export function registryOf(source: RegistrySource): readonly RegistryPlugin[] {
  return source === "our" ? OUR_REGISTRY : DOCKER_REGISTRY;
}

/** Looks a plugin up in the maker's registry first, then in the public one. */
export function findRegistryPlugin(id: string): { source: RegistrySource; plugin: RegistryPlugin } | undefined {
  const ours = OUR_REGISTRY.find((p) => p.id === id);
  if (ours) return { source: "our", plugin: ours };
  const docker = DOCKER_REGISTRY.find((p) => p.id === id);
  return docker ? { source: "docker", plugin: docker } : undefined;
}

/** What a registry listing shows of an entry. */
export function registryListing(plugin: RegistryPlugin): Record<string, unknown> {
  return {
    id: plugin.id,
    name: plugin.name,
    description: plugin.description,
    author: plugin.author,
    icon: plugin.icon,
    tags: plugin.tags,
    downloads: plugin.downloads,
    size: plugin.size,
    featured: plugin.featured,
    configSchema: plugin.configSchema,
    version: plugin.version,
    category: plugin.category,
  };
}
