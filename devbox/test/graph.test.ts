import { afterAll, beforeAll, describe, expect, it } from "vitest";
import {
  buildGraph,
  centralSentences,
  knowledgeGraphSearch,
  mentionsIn,
  splitSentences,
  summariseGraph,
} from "../src/box/graph.js";
import type { Devbox } from "../src/index.js";
import { client, connect, identify, jwtHeader, nextEvent, signIn, suiteDevbox } from "./helpers.js";

const TEXT = [
  "Mario Rossi lavora a Bologna per Tecnoservizi Srl.",
  "La società ha firmato un contratto con Banca Adriatica.",
  "Rossi incontra Giulia Conti a Milano ogni settimana.",
  "Giulia Conti dirige l'ufficio acquisti di Tecnoservizi Srl.",
  "Contratto rinnovato a Castelvetro con Mario Rossi e Giulia Conti.",
  "Il progetto Orione riguarda la Banca d'Italia.",
].join(" ");

describe("the knowledge graph of a text", () => {
  const graph = buildGraph([{ name: "note.txt", text: TEXT }]);
  const entity = (name: string) => graph.entities.find((e) => e.name === name);

  it.each([
    // A known first name, and the surname alone counted with the full name.
    ["Mario Rossi", "person", 3],
    ["Giulia Conti", "person", 3],
    // A company suffix, and an organisation word.
    ["Tecnoservizi Srl", "organization", 2],
    ["Banca Adriatica", "organization", 1],
    ["Banca d'Italia", "organization", 1],
    // A listed place, and an unknown name after "a".
    ["Bologna", "location", 1],
    ["Milano", "location", 1],
    ["Castelvetro", "location", 1],
    ["Orione", "other", 1],
  ])("finds %s as %s, mentioned %i times", (name, type, mentions) => {
    expect(entity(name)).toMatchObject({ type, mentions });
  });

  it("leaves out sentence openers that are articles or common words, and merged surnames", () => {
    const names = graph.entities.map((e) => e.name);
    // "Contratto" opens a sentence but "contratto" appears in lower case elsewhere.
    for (const word of ["La", "Il", "Contratto", "Rossi", "Srl"]) expect(names).not.toContain(word);
    expect(names).toHaveLength(9);
  });

  it("relates entities named in the same sentence, weighted by the sentences joining them", () => {
    const id = (name: string) => entity(name)!.id;
    const weight = (a: string, b: string) =>
      graph.relations.find(
        (r) => (r.source === id(a) && r.target === id(b)) || (r.source === id(b) && r.target === id(a)),
      )?.weight;
    expect(weight("Mario Rossi", "Giulia Conti")).toBe(2);
    expect(weight("Giulia Conti", "Tecnoservizi Srl")).toBe(1);
    expect(weight("Mario Rossi", "Banca Adriatica")).toBeUndefined();
    const joined = graph.relations.find((r) => r.source === id("Orione") || r.target === id("Orione"))!;
    expect(joined.sentences).toEqual(["Il progetto Orione riguarda la Banca d'Italia."]);
  });

  it("splits sentences and marks phrases that open one", () => {
    expect(splitSentences("Primo punto. Secondo punto!\n\nTerzo; quarto. Alfa S.p.A. apre")).toEqual([
      "Primo punto.",
      "Secondo punto!",
      // Only a capital after the stop opens a new sentence.
      "Terzo; quarto.",
      "Alfa S.p.A. apre",
    ]);
    expect(mentionsIn("L'azienda Alfa Beta SpA apre a Torino.")).toEqual([
      { name: "Alfa Beta SpA", atStart: false, before: "azienda" },
      { name: "Torino", atStart: false, before: "a" },
    ]);
  });

  it("summarises with the central sentences, counts by type and top entities by mentions", () => {
    const summary = summariseGraph(graph, "Fornitori", [{ name: "note.txt", pages: 1 }], new Date(0));
    expect(summary.stats).toEqual({
      entity_type_counts: { person: 2, organization: 3, location: 3 },
      relationship_count: graph.relations.length,
    });
    expect(summary.top_entities.slice(0, 3).map((e) => e.name)).toEqual([
      "Giulia Conti",
      "Mario Rossi",
      "Tecnoservizi Srl",
    ]);
    const central = centralSentences(graph);
    expect(central).toContain("Contratto rinnovato a Castelvetro con Mario Rossi e Giulia Conti.");
    expect(summary.summary_text).toContain(central.join(" "));
    expect(summary.summary_text).toContain("- note.txt");
  });

  it("answers a question with the entities it names, their neighbours and the sentences joining them", () => {
    const found = knowledgeGraphSearch(graph, "Chi è Giulia Conti?");
    expect(found.entities[0]).toMatchObject({ name: "Giulia Conti", type: "person", score: 1 });
    expect(found.entities.map((e) => e.name)).toEqual(expect.arrayContaining(["Mario Rossi", "Tecnoservizi Srl"]));
    expect(found.relationships).toContainEqual({
      source: expect.any(String),
      type: "CITATO_CON",
      target: expect.any(String),
      weight: 2,
    });
    expect(found.text_chunks.map((c) => c.text)).toContain(
      "Giulia Conti dirige l'ufficio acquisti di Tecnoservizi Srl.",
    );
    // A question naming nothing known falls back on the most mentioned entities.
    expect(knowledgeGraphSearch(graph, "che tempo fa?").entities.length).toBeGreaterThan(0);
  });
});

describe("the collection's graph on the box", () => {
  let devbox: Devbox;
  let token: string;
  let api: ReturnType<typeof client>;

  beforeAll(async () => {
    devbox = await suiteDevbox();
    token = (await signIn(devbox, "Anna Verdi", "anna@example.com")).token;
    api = client(devbox.boxUrl, jwtHeader(token));
  });
  afterAll(() => devbox?.close());

  it("builds the summary, the graph view and the chat's graph search from the uploaded texts", async () => {
    const { id } = await api.mutate<{ id: string }>("vector.add", { name: "Fornitori", desc: "" });
    const form = new FormData();
    form.append("collection", id);
    const texts = TEXT.split(/(?<=\.) /);
    [texts.slice(0, 2), texts.slice(2, 4), texts.slice(4)].forEach((part, i) =>
      form.append("files", new Blob([part.join(" ")], { type: "text/plain" }), `nota-${i + 1}.txt`),
    );
    const res = await fetch(`${devbox.boxUrl}/api/upload`, { method: "POST", headers: jwtHeader(token), body: form });
    expect(res.status).toBe(200);
    await devbox.idle();

    const socket = connect(devbox.boxUrl);
    try {
      await nextEvent(socket, "server_status");
      await identify(socket, token);
      const done = nextEvent(socket, "task_update", (u: { status: string; client_id: string }) => {
        return u.client_id === id && u.status === "summary_completed";
      });
      await api.mutate("vector.startGraphRAGAnalysis", { collectionId: id, forceReprocess: false });
      await done;
    } finally {
      socket.disconnect();
    }
    const { summary } = await api.query<{
      summary: { top_entities: { name: string; type: string }[]; stats: { relationship_count: number } };
    }>("vector.getGraphRAGSummary", id);
    expect(summary.top_entities.slice(0, 2)).toEqual([
      { name: "Giulia Conti", type: "person", mentions: 3 },
      { name: "Mario Rossi", type: "person", mentions: 3 },
    ]);

    const view = await api.query<{ nodes: { id: string; name: string }[]; edges: { sentences: string[] }[] }>(
      "vector.getGraphRAGGraph",
      id,
    );
    expect(view.nodes.map((n) => n.name).sort()).toEqual(
      buildGraph([{ name: "all", text: TEXT }])
        .entities.map((e) => e.name)
        .sort(),
    );
    expect(view.edges).toHaveLength(summary.stats.relationship_count);

    const chat = await fetch(`${devbox.boxUrl}/api/ai/chat`, {
      method: "POST",
      headers: { "content-type": "application/json", ...jwtHeader(token) },
      body: JSON.stringify({
        id: "graph-chat",
        messages: [{ id: "q", role: "user", content: "Giulia Conti" }],
        vector: [id],
      }),
    });
    const lines = (await chat.text()).split("\n").filter(Boolean);
    const call = lines.find((l) => l.startsWith("9:") && l.includes(`"knowledgeGraphSearch${id}"`))!;
    const callId = JSON.parse(call.slice(2)).toolCallId;
    const result = lines
      .map((l) => (l.startsWith("a:") ? JSON.parse(l.slice(2)) : null))
      .find((v) => v?.toolCallId === callId)!.result;
    expect(JSON.parse(result).entities[0]).toMatchObject({ name: "Giulia Conti", type: "person" });

    // Another user reads nothing of it.
    const other = client(devbox.boxUrl, jwtHeader((await signIn(devbox, "Bruno Bianchi", "bruno@example.com")).token));
    await expect(other.query("vector.getGraphRAGGraph", id)).rejects.toThrow();
  });
});
