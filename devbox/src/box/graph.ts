// The box's knowledge graph of a collection, built from the text its files yielded: entities are
// capitalised phrases, typed by simple rules; two entities are related when they appear in the same
// sentence, weighted by how many sentences join them. The summary, the graph view and the chat's
// knowledge-graph search all read it.

import type { Db } from "../db.js";

export type EntityType = "person" | "organization" | "location" | "other";

export interface GraphEntity {
  id: string;
  name: string;
  type: EntityType;
  mentions: number;
}

export interface GraphRelation {
  source: string;
  target: string;
  /** Sentences in which both appear. */
  weight: number;
  /** A few of those sentences. */
  sentences: string[];
}

export interface KnowledgeGraph {
  entities: GraphEntity[];
  relations: GraphRelation[];
  /** Every sentence of the collection, with the ids of the entities it names. */
  sentences: { text: string; entities: string[] }[];
}

export interface GraphDocument {
  name: string;
  text: string;
}

export interface GraphSummary {
  summary_text: string;
  top_entities: { name: string; type: string; mentions: number }[];
  stats: { entity_type_counts: { person: number; organization: number; location: number }; relationship_count: number };
  generated_at: Date;
}

const SENTENCES_PER_RELATION = 3;
const TOP_ENTITIES = 12;
const SUMMARY_SENTENCES = 4;

const COMPANY_SUFFIXES = new Set(
  [
    "srl",
    "s.r.l.",
    "spa",
    "s.p.a.",
    "snc",
    "s.n.c.",
    "sas",
    "s.a.s.",
    "scarl",
    "inc",
    "inc.",
    "ltd",
    "ltd.",
    "llc",
    "gmbh",
    "ag",
    "sa",
    "corp",
    "corp.",
    "group",
    "holding",
  ].map((s) => s.toLowerCase()),
);

/** Words that open an organisation's name ("Banca d'Italia", "Comune di Bologna"). */
const ORGANIZATION_HEADS = new Set([
  "banca",
  "comune",
  "ministero",
  "università",
  "fondazione",
  "associazione",
  "gruppo",
  "società",
  "agenzia",
  "regione",
  "provincia",
  "camera",
  "tribunale",
  "ospedale",
  "istituto",
  "consorzio",
  "azienda",
  "cooperativa",
]);

const PLACES = new Set([
  // Italian cities and regions
  "roma",
  "milano",
  "napoli",
  "torino",
  "palermo",
  "genova",
  "bologna",
  "firenze",
  "bari",
  "catania",
  "venezia",
  "verona",
  "messina",
  "padova",
  "trieste",
  "brescia",
  "parma",
  "taranto",
  "prato",
  "modena",
  "reggio calabria",
  "reggio emilia",
  "perugia",
  "livorno",
  "ravenna",
  "cagliari",
  "foggia",
  "rimini",
  "salerno",
  "ferrara",
  "sassari",
  "latina",
  "monza",
  "bergamo",
  "pescara",
  "trento",
  "bolzano",
  "vicenza",
  "treviso",
  "novara",
  "como",
  "udine",
  "ancona",
  "lecce",
  "pisa",
  "siena",
  "lucca",
  "arezzo",
  "piacenza",
  "cremona",
  "mantova",
  "pavia",
  "varese",
  "lombardia",
  "piemonte",
  "veneto",
  "toscana",
  "lazio",
  "campania",
  "sicilia",
  "sardegna",
  "puglia",
  "calabria",
  "liguria",
  "emilia-romagna",
  "emilia romagna",
  "marche",
  "umbria",
  "abruzzo",
  "molise",
  "basilicata",
  "friuli",
  "trentino",
  "valle d'aosta",
  "alto adige",
  // Countries and wider places
  "italia",
  "francia",
  "germania",
  "spagna",
  "svizzera",
  "austria",
  "grecia",
  "portogallo",
  "belgio",
  "olanda",
  "regno unito",
  "inghilterra",
  "irlanda",
  "polonia",
  "stati uniti",
  "america",
  "cina",
  "giappone",
  "india",
  "brasile",
  "canada",
  "russia",
  "europa",
  "asia",
  "africa",
  "parigi",
  "londra",
  "berlino",
  "madrid",
  "vienna",
  "zurigo",
  "ginevra",
  "bruxelles",
  "monaco",
  "lisbona",
  "atene",
  "new york",
  "pechino",
  "tokyo",
]);

const FIRST_NAMES = new Set([
  "mario",
  "luca",
  "marco",
  "giuseppe",
  "giovanni",
  "francesco",
  "antonio",
  "alessandro",
  "andrea",
  "matteo",
  "lorenzo",
  "paolo",
  "roberto",
  "stefano",
  "davide",
  "simone",
  "federico",
  "riccardo",
  "fabio",
  "giorgio",
  "carlo",
  "pietro",
  "luigi",
  "michele",
  "daniele",
  "nicola",
  "emanuele",
  "tommaso",
  "filippo",
  "alberto",
  "massimo",
  "sergio",
  "claudio",
  "enrico",
  "franco",
  "bruno",
  "vittorio",
  "salvatore",
  "vincenzo",
  "gabriele",
  "maria",
  "anna",
  "giulia",
  "francesca",
  "sara",
  "laura",
  "chiara",
  "valentina",
  "alessandra",
  "elena",
  "federica",
  "silvia",
  "martina",
  "paola",
  "giorgia",
  "roberta",
  "simona",
  "elisa",
  "claudia",
  "barbara",
  "monica",
  "cristina",
  "serena",
  "alice",
  "beatrice",
  "sofia",
  "aurora",
  "greta",
  "emma",
  "giovanna",
  "lucia",
  "rosa",
  "teresa",
  "carla",
  "olga",
  "dora",
  "marta",
  "irene",
  "ilaria",
  "camilla",
  "noemi",
  "veronica",
  "john",
  "mary",
  "james",
  "anne",
  "peter",
  "paul",
  "david",
  "michael",
  "sarah",
  "laura",
]);

/** Words that open a sentence without naming anything: articles, prepositions, pronouns, adverbs. */
const STOPWORDS = new Set([
  "il",
  "lo",
  "la",
  "i",
  "gli",
  "le",
  "un",
  "uno",
  "una",
  "l'",
  "di",
  "a",
  "da",
  "in",
  "con",
  "su",
  "per",
  "tra",
  "fra",
  "del",
  "dello",
  "della",
  "dei",
  "degli",
  "delle",
  "al",
  "allo",
  "alla",
  "ai",
  "agli",
  "alle",
  "dal",
  "dallo",
  "dalla",
  "dai",
  "dagli",
  "dalle",
  "nel",
  "nello",
  "nella",
  "nei",
  "negli",
  "nelle",
  "sul",
  "sullo",
  "sulla",
  "sui",
  "sugli",
  "sulle",
  "e",
  "ed",
  "o",
  "od",
  "ma",
  "però",
  "anche",
  "non",
  "se",
  "che",
  "chi",
  "come",
  "dove",
  "quando",
  "perché",
  "poi",
  "dopo",
  "prima",
  "durante",
  "secondo",
  "oltre",
  "mentre",
  "quindi",
  "inoltre",
  "infine",
  "ogni",
  "tutti",
  "tutte",
  "tutto",
  "questo",
  "questa",
  "questi",
  "queste",
  "quello",
  "quella",
  "quelli",
  "quelle",
  "esso",
  "essa",
  "essi",
  "io",
  "tu",
  "lui",
  "lei",
  "noi",
  "voi",
  "loro",
  "mi",
  "ti",
  "si",
  "ci",
  "vi",
  "ne",
  "suo",
  "sua",
  "suoi",
  "sue",
  "nostro",
  "nostra",
  "vostro",
  "vostra",
  "oggi",
  "ieri",
  "domani",
  "qui",
  "là",
  "già",
  "ancora",
  "sempre",
  "mai",
  "molto",
  "poco",
  "più",
  "meno",
  "così",
  "sono",
  "è",
  "era",
  "erano",
  "sarà",
  "ha",
  "hanno",
  "aveva",
  "abbiamo",
  "siamo",
  "c'è",
  "ecco",
  "allora",
  "invece",
  "tuttavia",
  "pertanto",
  "dell'",
  "nell'",
  "all'",
  "sull'",
  "dall'",
  "un'",
  "quell'",
  "quest'",
  "the",
  "a",
  "an",
  "this",
  "that",
  "these",
  "in",
  "on",
  "at",
  "for",
  "with",
  "and",
  "but",
  "or",
  "if",
  "when",
  "after",
  "before",
  "it",
  "we",
  "they",
  "he",
  "she",
]);

/** Lower-case words that may sit inside a name ("Banca di Roma", "Università degli Studi"). */
const NAME_LINKS = new Set(["di", "del", "della", "dello", "dei", "degli", "delle", "d'", "de", "da", "van", "von"]);

const WORD = /[\p{L}\p{N}][\p{L}\p{N}'’.&-]*/gu;
const isCapitalised = (word: string): boolean => /^\p{Lu}/u.test(word);
const fold = (s: string): string => s.toLowerCase().normalize("NFD").replace(/\p{M}/gu, "").replace(/’/g, "'");

/** Sentences of a text: split after ".", "!", "?" or ";" followed by space, and at blank lines. */
export function splitSentences(text: string): string[] {
  return text
    .split(/\n\s*\n/)
    .flatMap((block) =>
      block
        .replace(/\s+/g, " ")
        .trim()
        .split(/(?<=[.!?;])\s+(?=[\p{Lu}\p{N}"«(])/u),
    )
    .map((s) => s.trim())
    .filter((s) => s.length > 0);
}

interface Token {
  word: string;
  /** Position of the token in its sentence. */
  index: number;
}

interface Mention {
  name: string;
  /** The phrase opens its sentence (its capital may say nothing). */
  atStart: boolean;
  /** The word just before the phrase, lower case, or "". */
  before: string;
}

const ELISION = /^(\p{L}{1,6})['’](.+)$/u;

/** The words of a sentence: an elided article or preposition stands apart ("d'Italia" → "d'", "Italia"). */
function tokens(sentence: string): Token[] {
  const out: Token[] = [];
  for (const m of sentence.matchAll(WORD)) {
    let word = m[0];
    // A full stop ends the word unless the word is an abbreviation ("S.p.A.").
    if (!/\.\p{L}/u.test(word)) word = word.replace(/[.]+$/u, "");
    word = word.replace(/['’-]+$/u, "");
    const elided = ELISION.exec(word);
    if (elided) {
      out.push({ word: `${elided[1]}'`, index: out.length });
      word = elided[2]!;
    }
    if (word) out.push({ word, index: out.length });
  }
  return out;
}

const isSuffix = (word: string): boolean => COMPANY_SUFFIXES.has(word.toLowerCase());

/** The capitalised phrases of a sentence, with where they stand. */
export function mentionsIn(sentence: string): Mention[] {
  const words = tokens(sentence);
  const out: Mention[] = [];
  let i = 0;
  while (i < words.length) {
    if (!isCapitalised(words[i]!.word)) {
      i++;
      continue;
    }
    let start = i;
    // An article or preposition that opens the sentence is not part of the name ("La Ferrari").
    while (start < words.length && isCapitalised(words[start]!.word) && STOPWORDS.has(fold(words[start]!.word)))
      start++;
    if (start >= words.length || !isCapitalised(words[start]!.word)) {
      i = Math.max(start, i + 1);
      continue;
    }
    let end = start + 1;
    for (;;) {
      const next = words[end];
      if (!next) break;
      if (isCapitalised(next.word) || isSuffix(next.word)) {
        end++;
        continue;
      }
      const after = words[end + 1];
      if (NAME_LINKS.has(fold(next.word)) && after && isCapitalised(after.word)) {
        end += 2;
        continue;
      }
      break;
    }
    // An elided link keeps to the next word ("Banca d'Italia").
    const name = words
      .slice(start, end)
      .map((t) => t.word)
      .join(" ")
      .replace(/' /g, "'");
    if (name.length >= 2 && !/^\p{N}+$/u.test(name)) {
      out.push({
        name,
        atStart: words.slice(0, start).every((t) => STOPWORDS.has(fold(t.word))),
        before: start > 0 ? fold(words[start - 1]!.word) : "",
      });
    }
    i = end;
  }
  return out;
}

/** The type a name has by itself: company suffix or organisation word, known place, known first name. */
export function intrinsicType(name: string): EntityType {
  const words = name.split(" ");
  const first = fold(words[0]!);
  if (isSuffix(words[words.length - 1]!) || ORGANIZATION_HEADS.has(first)) return "organization";
  if (PLACES.has(fold(name))) return "location";
  if (FIRST_NAMES.has(first)) return "person";
  return "other";
}

interface Candidate {
  name: string;
  mentions: number;
  /** Mentions not at a sentence start. */
  inner: number;
  /** Mentions after "a" or "in". */
  placed: number;
  sentences: number[];
}

/** Builds the graph of a set of documents. */
export function buildGraph(documents: readonly GraphDocument[]): KnowledgeGraph {
  const sentences: string[] = [];
  for (const doc of documents) sentences.push(...splitSentences(doc.text));
  // Words seen in lower case somewhere: a capitalised one at a sentence start is then a common word.
  const lowerWords = new Set<string>();
  for (const sentence of sentences)
    for (const m of sentence.matchAll(WORD)) if (!isCapitalised(m[0])) lowerWords.add(fold(m[0]));

  const candidates = new Map<string, Candidate>();
  const perSentence: string[][] = [];
  sentences.forEach((sentence, at) => {
    const names: string[] = [];
    for (const m of mentionsIn(sentence)) {
      const key = fold(m.name);
      const c = candidates.get(key) ?? { name: m.name, mentions: 0, inner: 0, placed: 0, sentences: [] };
      c.mentions++;
      if (!m.atStart) c.inner++;
      if (m.before === "a" || m.before === "in") c.placed++;
      if (c.sentences[c.sentences.length - 1] !== at) c.sentences.push(at);
      candidates.set(key, c);
      names.push(key);
    }
    perSentence.push(names);
  });

  const accepted = new Map<string, Candidate>();
  for (const [key, c] of candidates) {
    const multiword = c.name.includes(" ");
    const known = intrinsicType(c.name) !== "other";
    const commonWord = !multiword && lowerWords.has(key);
    if (c.inner > 0 || multiword || known || !commonWord) accepted.set(key, c);
  }

  // A surname alone ("Rossi") is the person named in full elsewhere, when only one person has it.
  const alias = new Map<string, string>();
  const bySurname = new Map<string, string[]>();
  for (const [key, c] of accepted) {
    if (!c.name.includes(" ") || intrinsicType(c.name) !== "person") continue;
    const last = fold(c.name.split(" ").at(-1)!);
    bySurname.set(last, [...(bySurname.get(last) ?? []), key]);
  }
  for (const [key, c] of accepted) {
    if (c.name.includes(" ")) continue;
    const owners = bySurname.get(key);
    if (owners?.length === 1) alias.set(key, owners[0]!);
  }
  for (const [from, to] of alias) {
    const gone = accepted.get(from)!;
    const into = accepted.get(to)!;
    into.mentions += gone.mentions;
    into.inner += gone.inner;
    into.sentences = [...new Set([...into.sentences, ...gone.sentences])].sort((a, b) => a - b);
    accepted.delete(from);
  }

  const ids = new Map<string, string>();
  const entities: GraphEntity[] = [];
  for (const [key, c] of accepted) {
    let type = intrinsicType(c.name);
    if (type === "other" && c.placed * 2 >= c.mentions) type = "location";
    const id = `e${entities.length + 1}`;
    ids.set(key, id);
    entities.push({ id, name: c.name, type, mentions: c.mentions });
  }

  const relations = new Map<string, GraphRelation>();
  const sentenceEntities = perSentence.map((keys) => [
    ...new Set(keys.map((k) => ids.get(alias.get(k) ?? k)).filter((id): id is string => id !== undefined)),
  ]);
  sentenceEntities.forEach((inSentence, at) => {
    const sorted = [...inSentence].sort();
    for (let a = 0; a < sorted.length; a++)
      for (let b = a + 1; b < sorted.length; b++) {
        const key = `${sorted[a]}|${sorted[b]}`;
        const r = relations.get(key) ?? { source: sorted[a]!, target: sorted[b]!, weight: 0, sentences: [] };
        r.weight++;
        if (r.sentences.length < SENTENCES_PER_RELATION) r.sentences.push(sentences[at]!);
        relations.set(key, r);
      }
  });

  return {
    entities,
    relations: [...relations.values()],
    sentences: sentences.map((text, at) => ({ text, entities: sentenceEntities[at]! })),
  };
}

const TYPE_LABELS: Record<EntityType, string> = {
  person: "persona",
  organization: "organizzazione",
  location: "luogo",
  other: "altro",
};

/** Entities by mentions, most first; ties by name. */
export function rankEntities(graph: KnowledgeGraph): GraphEntity[] {
  return [...graph.entities].sort((a, b) => b.mentions - a.mentions || a.name.localeCompare(b.name));
}

/**
 * The sentences at the centre of the graph: each scored by the weighted degree of the entities it
 * names, the best few kept in their original order.
 */
export function centralSentences(graph: KnowledgeGraph, limit = SUMMARY_SENTENCES): string[] {
  const degree = new Map<string, number>();
  for (const r of graph.relations) {
    degree.set(r.source, (degree.get(r.source) ?? 0) + r.weight);
    degree.set(r.target, (degree.get(r.target) ?? 0) + r.weight);
  }
  const mentions = new Map(graph.entities.map((e) => [e.id, e.mentions]));
  const scored = graph.sentences
    .map((s, at) => ({
      at,
      text: s.text,
      score: s.entities.reduce((n, id) => n + (degree.get(id) ?? 0) + (mentions.get(id) ?? 0), 0),
    }))
    .filter((s) => s.score > 0);
  const seen = new Set<string>();
  return scored
    .sort((a, b) => b.score - a.score || a.at - b.at)
    .filter((s) => (seen.has(s.text) ? false : (seen.add(s.text), true)))
    .slice(0, limit)
    .sort((a, b) => a.at - b.at)
    .map((s) => s.text);
}

/** The collection summary: central sentences, the main entities and the documents read. */
export function summariseGraph(
  graph: KnowledgeGraph,
  collectionName: string,
  files: readonly { name: string; pages: number }[],
  now: Date,
): GraphSummary {
  const ranked = rankEntities(graph);
  const count = (type: EntityType): number => graph.entities.filter((e) => e.type === type).length;
  const pages = files.reduce((n, f) => n + f.pages, 0);
  const central = centralSentences(graph);
  const main = ranked
    .slice(0, 5)
    .map(
      (e) => `- **${e.name}** (${TYPE_LABELS[e.type]}), ${e.mentions} ${e.mentions === 1 ? "menzione" : "menzioni"}`,
    );
  const parts = [
    `## ${collectionName}`,
    `La raccolta contiene **${files.length}** documenti (${pages} pagine): ${graph.entities.length} entità e ${graph.relations.length} relazioni.`,
    ...(central.length > 0 ? ["### In sintesi", central.join(" ")] : []),
    ...(main.length > 0 ? ["### Entità principali", main.join("\n")] : []),
    "### Documenti",
    files.map((f) => `- ${f.name}`).join("\n") || "- nessuno",
  ];
  return {
    summary_text: `${parts.join("\n\n")}\n`,
    top_entities: ranked.slice(0, TOP_ENTITIES).map((e) => ({ name: e.name, type: e.type, mentions: e.mentions })),
    stats: {
      entity_type_counts: { person: count("person"), organization: count("organization"), location: count("location") },
      relationship_count: graph.relations.length,
    },
    generated_at: now,
  };
}

export interface GraphSearchResult {
  entities: { name: string; type: string; description: string; score: number }[];
  relationships: { source: string; type: string; target: string; weight: number }[];
  text_chunks: { text: string }[];
}

const queryTerms = (query: string): string[] =>
  [...query.matchAll(WORD)].map((m) => fold(m[0])).filter((w) => w.length >= 3 && !STOPWORDS.has(w));

/**
 * The part of the graph a question touches: the entities its words name (or, failing that, the
 * most mentioned ones), their strongest neighbours, the relations among them and the sentences
 * that join them.
 */
export function knowledgeGraphSearch(graph: KnowledgeGraph, query: string, limit = 10): GraphSearchResult {
  const terms = queryTerms(query);
  const byId = new Map(graph.entities.map((e) => [e.id, e]));
  const direct = graph.entities
    .map((e) => {
      const words = fold(e.name).split(/\s+/);
      const hits = terms.filter((t) => words.some((w) => w === t || (t.length > 4 && w.startsWith(t)))).length;
      return { e, hits };
    })
    .filter((x) => x.hits > 0)
    .sort((a, b) => b.hits - a.hits || b.e.mentions - a.e.mentions);
  const seeds = direct.length > 0 ? direct.map((x) => x.e) : rankEntities(graph).slice(0, 3);
  const chosen = new Map<string, number>();
  seeds.slice(0, limit).forEach((e, i) => chosen.set(e.id, 1 - i * 0.05));
  const around = graph.relations
    .filter((r) => chosen.has(r.source) !== chosen.has(r.target))
    .sort((a, b) => b.weight - a.weight);
  for (const r of around) {
    if (chosen.size >= limit) break;
    const other = chosen.has(r.source) ? r.target : r.source;
    if (!chosen.has(other)) chosen.set(other, Math.min(0.6, 0.3 + r.weight * 0.1));
  }
  const relations = graph.relations
    .filter((r) => chosen.has(r.source) && chosen.has(r.target))
    .sort((a, b) => b.weight - a.weight);
  const chunks = [...new Set(relations.flatMap((r) => r.sentences))].slice(0, 5);
  if (chunks.length === 0)
    for (const s of graph.sentences)
      if (chunks.length < 5 && s.entities.some((id) => chosen.has(id))) chunks.push(s.text);
  return {
    entities: [...chosen.entries()]
      .sort((a, b) => b[1] - a[1])
      .map(([id, score]) => {
        const e = byId.get(id)!;
        return {
          name: e.name,
          type: e.type,
          description: `Citato ${e.mentions} ${e.mentions === 1 ? "volta" : "volte"} nei documenti della raccolta`,
          score: Math.round(score * 1000) / 1000,
        };
      }),
    relationships: relations.map((r) => ({
      source: byId.get(r.source)!.name,
      type: "CITATO_CON",
      target: byId.get(r.target)!.name,
      weight: r.weight,
    })),
    text_chunks: chunks.map((text) => ({ text })),
  };
}

export interface GraphView {
  nodes: { id: string; name: string; type: EntityType; mentions: number }[];
  edges: { source: string; target: string; weight: number; sentences: string[] }[];
}

/** The graph as the interface draws it: nodes and weighted edges with the sentences joining them. */
export function graphView(graph: KnowledgeGraph): GraphView {
  return {
    nodes: graph.entities.map(({ id, name, type, mentions }) => ({ id, name, type, mentions })),
    edges: graph.relations.map(({ source, target, weight, sentences }) => ({ source, target, weight, sentences })),
  };
}

/**
 * Each collection's graph, built from its indexed passages on first use and again whenever they
 * change (the same stamp the search index keeps).
 */
export class GraphStore {
  readonly #built = new Map<string, { stamp: string; graph: KnowledgeGraph }>();

  constructor(private readonly db: Db) {}

  graph(collectionId: string): KnowledgeGraph {
    const { n, last } = this.db
      .prepare("SELECT count(*) AS n, coalesce(max(rowid), 0) AS last FROM file_chunks WHERE collection_id = ?")
      .get(collectionId) as { n: number; last: number };
    const stamp = `${n}:${last}`;
    const cached = this.#built.get(collectionId);
    if (cached?.stamp === stamp) return cached.graph;
    const rows = this.db
      .prepare(
        `SELECT f.rel_path AS name, c.text FROM file_chunks c JOIN files f ON f.id = c.file_id
         WHERE c.collection_id = ? ORDER BY f.rel_path, c.position`,
      )
      .all(collectionId) as { name: string; text: string }[];
    const documents = new Map<string, string[]>();
    for (const row of rows) documents.set(row.name, [...(documents.get(row.name) ?? []), row.text]);
    const graph = buildGraph([...documents].map(([name, texts]) => ({ name, text: texts.join(" ") })));
    this.#built.set(collectionId, { stamp, graph });
    return graph;
  }
}
