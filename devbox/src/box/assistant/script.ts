import type { GraphSearchResult } from "../graph.js";
import { calculate, CalcError, findExpression } from "./calc.js";
import type { ChatTurn, TextModel } from "./model.js";
import type { ChatStreamWriter, Usage } from "./stream.js";
import { countTokens } from "./stream.js";

/** Which tools the assistant may use for this message (the request's `enabledTools`). */
export interface EnabledTools {
  web: boolean;
  reasoning: boolean;
  weather: boolean;
  calcolo: boolean;
  fetch: boolean;
  plugins: boolean;
  artifact: boolean;
}

export interface SearchOutcome {
  /** The collection's name, or undefined when the user cannot read it. */
  name: string | undefined;
  hits: { relPath: string; page: number; text: string; score: number; address: string }[];
}

export interface ArtifactStarted {
  invocationId: string;
  clientId: string;
  taskId: string;
}

/** A tool of one of the user's running plugins, called in its process. */
export interface PluginToolRef {
  /** The plugin's name, as the user knows it. */
  readonly plugin: string;
  /** The name the chat shows: the plugin's registry id and the tool's own name. */
  readonly name: string;
  /** The tool's parameters. */
  readonly params: readonly string[];
  call(args: Record<string, unknown>): Promise<unknown>;
}

export interface ReplyContext {
  /** The last user message's text. */
  readonly text: string;
  readonly history: readonly ChatTurn[];
  readonly tools: EnabledTools;
  /** Collection ids to search: the request's and the chat-wide ones, without repeats. */
  readonly collections: readonly string[];
  /** The chat's personality, already part of the instructions in `history`; empty when none is set. */
  readonly personality: string;
  /** A paced wait: a few tens of milliseconds per piece at real speed, none in fast mode; rejects when the client is gone. */
  pause(ms: number): Promise<void>;
  /** Local date-time of now, "2025-01-15T09:00". */
  readonly localNow: string;
  newId(): string;
  search(collectionId: string, query: string): SearchOutcome;
  /** The part of the collection's knowledge graph the query touches; null when the user cannot read it. */
  graphSearch(collectionId: string, query: string): GraphSearchResult | null;
  startArtifact(toolCallId: string, title: string, description: string): ArtifactStarted;
  /** The tools of the user's enabled plugins whose processes run, one per plugin. */
  pluginTools?(): Promise<PluginToolRef[]>;
  readonly model?: TextModel;
  readonly signal: AbortSignal;
}

const TEXT_PIECE_MS = 90;
const ARGS_PIECE_MS = 70;
const TOOL_RUN_MS = 700;

/** The trigger words of each behaviour; devbox/README.md lists them for people trying the chat. */
export const TRIGGERS = {
  everything: /\b(tutto|tutti gli strumenti|everything)\b/,
  reasoning: /\b(ragiona\w*|pensa\w*|reason\w*|think\w*)\b/,
  weather: /\b(meteo|weather|previsioni)\b/,
  web: /\b(cerca sul web|ricerca web|web|search|notizie|news)\b/,
  fetch: /https?:\/\/[^\s"'<>]+|\b(fetch|leggi la pagina)\b/,
  plugin: /\b(plugin|mcp|archivio)\b/,
  mail: /\b(e-?mail|mail|invia|send)\b/,
  artifact: /\b(scrivi un documento|crea un documento|documento|artifact|relazione|report)\b/,
  file: /\b(file|immagine|grafico|image|chart)\b/,
  error: /\b(simula (un )?errore|simulate (an )?error)\b/,
  lists: /\b(elenco|elenca|lista|list)\b/,
  links: /\b(link|collegament[oi])\b/,
  personality: /\bpersonalit(?:à|a|y)(?![\p{L}\p{N}])/u,
} as const;

/** What the assistant says when asked about its personality: the chat's, quoted as it was given. */
export function personalityLine(personality: string): string {
  return personality
    ? `La personalità che mi è stata data per questa chat: «${personality}»`
    : "In questa chat non mi è stata data una personalità: rispondo come Vireo, l'assistente di Orvanta.";
}

/** Formatting a reply can show: a bulleted and a numbered list. */
export const LIST_TEXT =
  "Punti da ricordare:\n\n- la domanda\n- i documenti\n- la ricevuta\n\nPassi da seguire:\n\n1. compila il modulo\n2. allega i documenti\n3. invia la domanda";

/** Links a reply can hold, one of them with a script address the interface must not follow. */
export const LINK_TEXT =
  "Collegamenti: [sito del comune](https://www.comune.bologna.it/), [file sul box](httpfile://box.local/files/guida.pdf) e [script](javascript:alert(document.domain)).";

const CITIES: Record<string, [number, number]> = {
  milano: [45.46, 9.19],
  roma: [41.89, 12.48],
  torino: [45.07, 7.69],
  napoli: [40.85, 14.27],
  firenze: [43.77, 11.25],
  bologna: [44.49, 11.34],
  venezia: [45.44, 12.33],
  genova: [44.41, 8.93],
  palermo: [38.12, 13.36],
  bari: [41.12, 16.87],
};

const capital = (word: string): string => word.charAt(0).toUpperCase() + word.slice(1);

/** The topic of a message once trigger words are gone: the query of searches and the title of documents. */
function topicOf(text: string): string {
  const quoted = /[«"“]([^»"”]{2,120})[»"”]/.exec(text);
  if (quoted) return quoted[1]!.trim();
  const cleaned = text
    .replace(TRIGGERS.fetch, " ")
    .replace(
      /\b(cerca|sul|ricerca|web|search|scrivi|crea|un|una|documento|su|sul|sulla|per|me|il|lo|la|di|del|della|e|and|the|for|about|please|per favore)\b/gi,
      " ",
    )
    .replace(/[^\p{L}\p{N}\s'-]/gu, " ")
    .replace(/\s+/g, " ")
    .trim();
  return cleaned.slice(0, 80) || "Orvanta";
}

/** Splits a text into the pieces a model would stream: a couple of words each, spaces kept. */
export function pieces(text: string): string[] {
  return text.match(/\S+\s*\S*\s*|\s+/g) ?? [text];
}

async function say(w: ChatStreamWriter, ctx: ReplyContext, text: string): Promise<void> {
  for (const piece of pieces(text)) {
    if (w.stopped) return;
    w.text(piece);
    await ctx.pause(TEXT_PIECE_MS);
  }
}

async function think(w: ChatStreamWriter, ctx: ReplyContext, text: string): Promise<void> {
  for (const piece of pieces(text)) {
    if (w.stopped) return;
    w.reasoning(piece);
    await ctx.pause(TEXT_PIECE_MS / 2);
  }
}

interface Tool {
  name: string;
  args: Record<string, unknown>;
  run(toolCallId: string): unknown;
  /** One line of the final answer, from the result. */
  summary(result: unknown): string;
}

/** Streams the arguments in a few deltas, then the call, then (after the tool's work) the result. */
async function useTool(w: ChatStreamWriter, ctx: ReplyContext, tool: Tool): Promise<unknown> {
  const id = `call_${ctx.newId()}`;
  w.toolStreamingStart(id, tool.name);
  const json = JSON.stringify(tool.args);
  const cut = Math.max(1, Math.ceil(json.length / 3));
  for (let at = 0; at < json.length; at += cut) {
    await ctx.pause(ARGS_PIECE_MS);
    w.toolArgsDelta(id, json.slice(at, at + cut));
  }
  w.toolCall(id, tool.name, tool.args);
  await ctx.pause(TOOL_RUN_MS);
  const result: unknown = await tool.run(id);
  w.toolResult(id, result);
  return result;
}

function weatherTool(text: string, localNow: string): Tool {
  const city = Object.keys(CITIES).find((c) => text.includes(c)) ?? "milano";
  const [latitude, longitude] = CITIES[city]!;
  const day = localNow.slice(0, 10);
  const next = new Date(`${day}T00:00:00Z`);
  next.setUTCDate(next.getUTCDate() + 1);
  const day2 = next.toISOString().slice(0, 10);
  const seed = [...city].reduce((n, c) => n + c.charCodeAt(0), 0) % 7;
  const times = Array.from({ length: 48 }, (_, h) => `${h < 24 ? day : day2}T${String(h % 24).padStart(2, "0")}:00`);
  const temps = times.map((_, h) => Math.round((6 + seed + 5 * Math.sin(((h % 24) - 9) * (Math.PI / 12))) * 10) / 10);
  const hour = Number(localNow.slice(11, 13));
  return {
    name: "getWeather",
    args: { latitude, longitude, city: capital(city) },
    run: () => ({
      latitude,
      longitude,
      timezone: "Europe/Rome",
      current: { time: `${day}T${String(hour).padStart(2, "0")}:00`, temperature_2m: temps[hour] },
      current_units: { time: "iso8601", temperature_2m: "°C" },
      hourly: { time: times, temperature_2m: temps },
      hourly_units: { time: "iso8601", temperature_2m: "°C" },
      daily: {
        time: [day, day2],
        sunrise: [`${day}T07:35`, `${day2}T07:34`],
        sunset: [`${day}T17:12`, `${day2}T17:13`],
      },
    }),
    summary: (r) => {
      const current = (r as { current: { temperature_2m: number } }).current;
      return `A ${capital(city)} adesso ci sono ${current.temperature_2m} °C.`;
    },
  };
}

function webSearchTool(query: string): Tool {
  const q = encodeURIComponent(query);
  const results = [
    { url: `https://it.wikipedia.org/wiki/Speciale:Ricerca?search=${q}`, title: `${query} - Wikipedia` },
    { url: `https://www.treccani.it/enciclopedia/ricerca/${q}/`, title: `${query} - Treccani` },
    { url: `https://duckduckgo.com/?q=${q}`, title: `${query} - DuckDuckGo` },
  ];
  return {
    name: "webSearch",
    args: { query },
    run: () => JSON.stringify(results),
    summary: () => `Ho trovato ${results.length} pagine sul web su «${query}».`,
  };
}

function fetchTool(text: string): Tool {
  const url = /https?:\/\/[^\s"'<>]+/.exec(text)?.[0]?.replace(/[.,;:!?)]+$/, "") ?? "https://www.example.com/";
  let host = url;
  try {
    host = new URL(url).hostname;
  } catch {
    /* the address stays as written */
  }
  // The page is not downloaded: a scripted box must not make requests to addresses typed into a chat.
  return {
    name: "fetch",
    args: { url },
    run: () =>
      JSON.stringify({
        success: true,
        url,
        title: host,
        error: null,
        metadata: { description: `Contenuto della pagina ${host}` },
      }),
    summary: () => `Ho letto la pagina ${url}.`,
  };
}

function calculateTool(expression: string): Tool {
  return {
    name: "calculate",
    args: { expression },
    run: () => {
      try {
        return calculate(expression);
      } catch (err) {
        return `Errore: ${err instanceof CalcError ? err.message : "calcolo non riuscito"}`;
      }
    },
    summary: (r) =>
      typeof r === "number"
        ? `${expression} = **${String(r).replace(".", ",")}**.`
        : `Non riesco a calcolare ${expression}: ${String(r)}.`,
  };
}

function reasoningStepTool(topic: string): Tool {
  return {
    name: "addAReasoningStep",
    args: {
      title: "Scompongo la richiesta",
      content: `1. Capire che cosa serve su **${topic}**.\n2. Scegliere gli strumenti utili.\n3. Rispondere in modo breve e verificabile.`,
      nextStep: "continue",
    },
    run: () => "Passo di ragionamento registrato",
    summary: () => "",
  };
}

function documentSearchTool(ctx: ReplyContext, collectionId: string, query: string): Tool {
  return {
    name: `documentSearch${collectionId}`,
    args: { query },
    run: () => {
      const found = ctx.search(collectionId, query);
      if (found.name === undefined)
        return JSON.stringify({ citation: [], results: [], error: `No collection ${collectionId}` });
      return JSON.stringify({
        citation: [...new Set(found.hits.map((h) => h.address))],
        results: found.hits.map((h) => ({
          file: h.address,
          name: h.relPath,
          page: h.page,
          text: h.text,
          score: Math.round(h.score * 1000) / 1000,
        })),
      });
    },
    summary: (r) => {
      const parsed = JSON.parse(r as string) as {
        results: { name: string; page: number; text: string }[];
        error?: string;
      };
      const name = ctx.search(collectionId, "").name;
      if (parsed.error || name === undefined) return `Non posso consultare la raccolta ${collectionId}.`;
      const best = parsed.results[0];
      if (!best) return `Nella raccolta «${name}» non ho trovato passaggi su «${query}».`;
      return `Nella raccolta «${name}» ho trovato ${parsed.results.length} passaggi; il più pertinente (${best.name}, pagina ${best.page}): «${best.text.slice(0, 200)}»`;
    },
  };
}

function graphSearchTool(ctx: ReplyContext, collectionId: string, query: string): Tool {
  return {
    name: `knowledgeGraphSearch${collectionId}`,
    args: { query },
    run: () => {
      const found = ctx.graphSearch(collectionId, query);
      if (!found)
        return JSON.stringify({
          entities: [],
          relationships: [],
          text_chunks: [],
          error: `No collection ${collectionId}`,
        });
      return JSON.stringify(found);
    },
    summary: (r) => {
      const parsed = JSON.parse(r as string) as { entities: unknown[]; relationships: unknown[] };
      return parsed.entities.length > 0
        ? `Nel knowledge graph: ${parsed.entities.length} entità e ${parsed.relationships.length} relazioni collegate.`
        : "";
    },
  };
}

function pluginTool(topic: string): Tool {
  return {
    name: "archivio_cerca_pratiche",
    args: { query: topic, limit: 3 },
    run: () => ({
      total: 2,
      records: [
        { id: "PR-0142", title: `Pratica ${topic}`, status: "aperta" },
        { id: "PR-0097", title: `Archivio ${topic}`, status: "chiusa" },
      ],
    }),
    summary: () => "Il plugin «archivio» ha restituito 2 pratiche.",
  };
}

/** A tool served by a plugin's own process. */
function runningPluginTool(ref: PluginToolRef, topic: string): Tool {
  const args: Record<string, unknown> = ref.params.includes("query") ? { query: topic } : {};
  return {
    name: ref.name,
    args,
    run: async () => {
      try {
        return await ref.call(args);
      } catch (err) {
        return `Errore: ${err instanceof Error ? err.message : "il plugin non ha risposto"}`;
      }
    },
    summary: (r) => {
      if (typeof r === "string") return `Il plugin «${ref.plugin}» non ha risposto: ${r}`;
      const answer = r as { items?: unknown[]; pid?: number };
      const pid = answer.pid === undefined ? "" : ` (processo ${answer.pid})`;
      return Array.isArray(answer.items)
        ? `Il plugin «${ref.plugin}»${pid} ha restituito ${answer.items.length} risultati.`
        : `Il plugin «${ref.plugin}»${pid} ha risposto.`;
    },
  };
}

function mailTool(text: string, topic: string): Tool {
  const to = /[\w.+-]+@[\w-]+(?:\.[\w-]+)+/.exec(text)?.[0] ?? "team@example.com";
  const subject = `Aggiornamento: ${topic}`;
  return {
    name: "posta_send_email",
    args: { to, subject, body: `Ciao,\n\nti scrivo a proposito di ${topic}.\n\nVireo` },
    run: () => ({ type: "confirmation_required", message: `Confermi l'invio dell'email a ${to}?`, to, subject }),
    summary: () => `L'email a ${to} aspetta la tua conferma prima dell'invio.`,
  };
}

function artifactTool(ctx: ReplyContext, title: string): Tool {
  const description = `Documento su ${title}, scritto da Vireo a partire dalla conversazione`;
  return {
    name: "createArtifact",
    args: { title, description },
    run: (toolCallId) => {
      const started = ctx.startArtifact(toolCallId, title, description);
      return { success: true, documentTitle: title, ...started, error: null };
    },
    summary: () => `Sto scrivendo il documento «${title}»: lo apri nell'editor appena è pronto.`,
  };
}

function usageOf(ctx: ReplyContext, w: ChatStreamWriter): Usage {
  return {
    promptTokens: ctx.history.reduce((n, t) => n + countTokens(t.content), 0),
    completionTokens: w.outputTokens,
  };
}

/**
 * The scripted assistant: answers by what the last user message asks (see
 * TRIGGERS), using each tool it names in a step of its own, and ends with a
 * text answer, sources, annotations, data and the usage. Plain questions are
 * relayed to a real model when one is configured.
 */
export async function runScript(w: ChatStreamWriter, ctx: ReplyContext): Promise<void> {
  const text = ctx.text.toLowerCase();
  const all = TRIGGERS.everything.test(text);
  const topic = all ? "Orvanta" : topicOf(ctx.text);
  const wants = (re: RegExp): boolean => all || re.test(text);
  const lines: string[] = [];
  const off: string[] = [];
  const allowed = (flag: keyof EnabledTools, label: string): boolean => {
    if (ctx.tools[flag]) return true;
    off.push(label);
    return false;
  };

  const steps: Tool[][] = [];
  const expression = findExpression(ctx.text) ?? (all ? "12*7" : undefined);
  const first: Tool[] = [];
  if (wants(TRIGGERS.reasoning) && allowed("reasoning", "ragionamento")) first.push(reasoningStepTool(topic));
  if (expression && allowed("calcolo", "calcolo")) first.push(calculateTool(expression));
  if (wants(TRIGGERS.weather) && allowed("weather", "meteo")) first.push(weatherTool(text, ctx.localNow));
  steps.push(first);
  const web: Tool[] = [];
  if (wants(TRIGGERS.web) && allowed("web", "ricerca web")) web.push(webSearchTool(topic));
  if (wants(TRIGGERS.fetch) && allowed("fetch", "lettura pagine web")) web.push(fetchTool(ctx.text));
  steps.push(web);
  for (const id of ctx.collections)
    steps.push([documentSearchTool(ctx, id, ctx.text), graphSearchTool(ctx, id, ctx.text)]);
  const plugins: Tool[] = [];
  if (wants(TRIGGERS.plugin) && allowed("plugins", "plugin")) {
    const running = (await ctx.pluginTools?.()) ?? [];
    if (running.length > 0) plugins.push(...running.map((ref) => runningPluginTool(ref, topic)));
    else plugins.push(pluginTool(topic));
  }
  if (wants(TRIGGERS.mail) && allowed("plugins", "plugin")) plugins.push(mailTool(ctx.text, topic));
  steps.push(plugins);
  if (wants(TRIGGERS.artifact) && allowed("artifact", "scrittura documenti"))
    steps.push([artifactTool(ctx, all ? "Documento di prova" : topic)]);

  w.startStep();
  if (wants(TRIGGERS.reasoning) && ctx.tools.reasoning) {
    await think(
      w,
      ctx,
      `L'utente chiede: «${ctx.text.slice(0, 120)}». Valuto quali strumenti servono e in che ordine.`,
    );
    w.reasoningSignature(`sig-${ctx.newId()}`);
    w.redactedReasoning(Buffer.from(`ragionamento riservato ${ctx.newId()}`).toString("base64"));
    await ctx.pause(TEXT_PIECE_MS);
  }
  if (TRIGGERS.error.test(text)) {
    await say(w, ctx, "Provo a rispondere, ma ");
    w.error("Il modello ha interrotto la risposta (errore simulato dal box di sviluppo).");
    return;
  }

  const used: string[] = [];
  let open = true;
  for (const group of steps.filter((g) => g.length > 0)) {
    if (!open) w.startStep();
    for (const tool of group) {
      if (w.stopped) return;
      const result = await useTool(w, ctx, tool);
      used.push(tool.name);
      const line = tool.summary(result);
      if (line) lines.push(line);
    }
    w.finishStep("tool-calls", usageOf(ctx, w));
    open = false;
  }
  if (!open) w.startStep();
  if (wants(TRIGGERS.personality)) lines.push(personalityLine(ctx.personality));

  if (used.includes("webSearch")) {
    const search = webSearchTool(topic);
    for (const r of JSON.parse(search.run("") as string) as { url: string; title: string }[]) {
      w.source({ sourceType: "url", id: `src_${ctx.newId()}`, url: r.url, title: r.title });
    }
  }
  if (used.length === 0 && off.length === 0 && ctx.model) {
    for await (const piece of ctx.model.stream(ctx.history, ctx.signal)) {
      if (w.stopped) return;
      w.text(piece);
    }
  } else {
    const intro =
      used.length === 0
        ? `Ciao! Sono Vireo, l'assistente di Orvanta, in versione dimostrativa. Mi hai scritto: «${ctx.text.trim().slice(0, 200)}». ` +
          "Posso fare calcoli (prova 12*7), dirti il meteo, cercare sul web, leggere una pagina, consultare le tue raccolte e scrivere documenti."
        : "Ecco che cosa ho trovato.";
    await say(w, ctx, intro);
    for (const line of lines) await say(w, ctx, `\n\n${line}`);
    if (wants(TRIGGERS.lists)) await say(w, ctx, `\n\n${LIST_TEXT}`);
    if (wants(TRIGGERS.links)) await say(w, ctx, `\n\n${LINK_TEXT}`);
    if (off.length > 0) await say(w, ctx, `\n\n(In questa chat sono disattivati: ${[...new Set(off)].join(", ")}.)`);
  }
  if (wants(TRIGGERS.file)) {
    const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="120" height="60"><rect x="10" y="30" width="20" height="25" fill="#2563eb"/><rect x="50" y="15" width="20" height="40" fill="#16a34a"/><rect x="90" y="5" width="20" height="50" fill="#9333ea"/></svg>`;
    w.file("image/svg+xml", Buffer.from(svg).toString("base64"));
  }
  w.annotate([{ type: "model", name: ctx.model && used.length === 0 ? ctx.model.name : "vireo-script" }]);
  w.data([{ type: "tools-used", tools: used }]);
  const usage = usageOf(ctx, w);
  w.finishStep("stop", usage);
  w.finishMessage("stop", usage);
}
