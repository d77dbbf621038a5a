import type { Socket } from "socket.io-client";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { headingOfLine, outlineOfText } from "../src/box/template-extraction.js";
import { docxWithHeadings, pdfDocument } from "./documents.js";
import { CallError, client, connect, identify, jwtHeader, nextEvent, signIn, suiteDevbox } from "./helpers.js";

let devbox: Devbox;
let token: string;
let api: ReturnType<typeof client>;
const sockets: Socket[] = [];

beforeAll(async () => {
  devbox = await suiteDevbox();
  token = (await signIn(devbox, "Anna Verdi", "anna@example.com")).token;
  api = client(devbox.boxUrl, jwtHeader(token));
});
afterEach(() => {
  for (const s of sockets.splice(0)) s.disconnect();
});
afterAll(() => devbox?.close());

const section = (id: string, top: boolean, name: string) => ({ id, top, name, time: top ? 0 : Date.now() });

describe("the version a save builds on", () => {
  it("counts saves, refuses a save built on an older version, and lets a save without a version land", async () => {
    const { id } = await api.mutate<{ id: string }>("docTemplate.add", { name: "Condiviso", desc: "" });
    expect((await api.query<{ version: number }>("docTemplate.get", id)).version).toBe(0);
    const g = await api.query<string>("chat.bson");
    expect(await api.mutate("docTemplate.save", { id, data: [section(g, true, "A")], version: 0 })).toMatchObject({
      version: 1,
    });
    // Two editors opened version 1; the first save lands, the second is refused and changes nothing.
    await api.mutate("docTemplate.save", { id, data: [section(g, true, "B")], version: 1 });
    const refused = await api
      .mutate("docTemplate.save", { id, data: [section(g, true, "C")], version: 1 })
      .catch((e: unknown) => e);
    expect(refused).toBeInstanceOf(CallError);
    expect((refused as CallError).code).toBe("PRECONDITION_FAILED");
    expect((refused as CallError).message).toMatch(/Someone else saved this template/);
    const stored = await api.query<{ version: number; sectionGroups: { name: string }[] }>("docTemplate.get", id);
    expect([stored.version, stored.sectionGroups.map((s) => s.name)]).toEqual([2, ["B"]]);
    expect(await api.mutate("docTemplate.save", { id, data: [section(g, true, "D")] })).toMatchObject({ version: 3 });
  });
});

describe("headings in plain text", () => {
  it.each([
    { line: "1. Introduzione", heading: { level: 1, text: "Introduzione" } },
    { line: "2.3 Tempi di consegna", heading: { level: 2, text: "Tempi di consegna" } },
    { line: "## Costi", heading: { level: 2, text: "Costi" } },
    { line: "CONDIZIONI GENERALI", heading: { level: 1, text: "CONDIZIONI GENERALI" } },
    { line: "Il fornitore consegna entro 30 giorni.", heading: null },
    { line: "2024 è stato un anno difficile, per tutti.", heading: null },
    { line: "12", heading: null },
  ])("$line", ({ line, heading }) => {
    expect(headingOfLine(line)).toEqual(heading);
  });

  it("joins the lines of a paragraph up to its sentence end", () => {
    expect(outlineOfText("1. Oggetto\nIl contratto riguarda\nla fornitura di beni.\nQual è il budget?")).toEqual([
      { kind: "heading", level: 1, text: "Oggetto" },
      { kind: "paragraph", level: 0, text: "Il contratto riguarda la fornitura di beni." },
      { kind: "paragraph", level: 0, text: "Qual è il budget?" },
    ]);
  });
});

describe("extraction from real documents", () => {
  const offer = docxWithHeadings([
    { level: 1, text: "Offerta commerciale" },
    { text: "Documento di esempio per un cliente." },
    { level: 2, text: "Introduzione" },
    { text: "Presentiamo l'azienda e il progetto." },
    { text: "Chi è il referente del cliente?" },
    { level: 3, text: "Storia" },
    { text: "Fondata nel 1990." },
    { level: 2, text: "Condizioni di pagamento" },
    { text: "Pagamento a 30 giorni con penali per ritardo." },
    { level: 3, text: "Penali" },
    { text: "Il 2% per ogni settimana." },
  ]);
  const dataUrl = (mime: string, data: Buffer) => `data:${mime};base64,${data.toString("base64")}`;
  const DOCX = "application/vnd.openxmlformats-officedocument.wordprocessingml.document";

  async function extract(documents: string[], prefs: Record<string, string>) {
    const socket = connect(devbox.boxUrl);
    sockets.push(socket);
    await nextEvent(socket, "server_status");
    await identify(socket, token);
    const { id } = await api.mutate<{ id: string }>("docTemplate.add", { name: "Da estrarre", desc: "" });
    const end = nextEvent<{ status: string; message: string; task_name: string }>(
      socket,
      "task_update",
      (u) => u.task_name === "template_extraction" && ["completed", "failed"].includes(u.status),
      10_000,
    );
    await api.mutate("docTemplate.extractFromDocument", {
      documentImages: documents.map((url, i) => ({ url, page: i + 1 })),
      saveTemplate: true,
      templateId: id,
      extractionPreferences: prefs,
    });
    const last = await end;
    const template = await api.query<{
      version: number;
      sectionGroups: {
        name: string;
        top: boolean;
        prompt: string;
        maxCaracter: number;
        integration: { name: string }[];
        argumentation: { name: string }[];
      }[];
    }>("docTemplate.get", id);
    return { last, template };
  }

  it.each([
    { type: "minimal", names: ["Offerta commerciale", "Introduzione", "Condizioni di pagamento"] },
    { type: "standard", names: ["Offerta commerciale", "Introduzione", "Storia", "Condizioni di pagamento", "Penali"] },
  ])("a Word document, $type detail: the title leads, headings become sections", async ({ type, names }) => {
    const { last, template } = await extract([dataUrl(DOCX, offer)], { extractionType: type, focusAreas: "" });
    expect(last.status).toBe("completed");
    expect(template.sectionGroups.map((s) => s.name)).toEqual(names);
    expect(template.sectionGroups.map((s) => s.top)).toEqual(names.map((_, i) => i === 0));
    expect(template.version).toBe(1);
  });

  it("paragraphs become prompts, questions user input fields, focus areas key points where they are spoken of", async () => {
    const { template } = await extract([dataUrl(DOCX, offer)], {
      extractionType: "minimal",
      focusAreas: "penali, riservatezza",
      specialInstructions: "Tono formale",
    });
    const [guidelines, intro, payment] = template.sectionGroups;
    expect(intro!.integration.map((f) => f.name)).toEqual(["Chi è il referente del cliente?"]);
    const introText = JSON.stringify(JSON.parse(intro!.prompt));
    expect(introText).toContain("Presentiamo l'azienda e il progetto.");
    // A deeper heading stays inside its section's prompt.
    expect(introText).toContain('"level":4');
    expect(introText).toContain("Storia");
    expect(payment!.argumentation.map((a) => a.name)).toEqual(["penali"]);
    expect(guidelines!.argumentation.map((a) => a.name)).toEqual(["riservatezza"]);
    expect(guidelines!.prompt).toContain("Documento di esempio per un cliente.");
    expect(guidelines!.prompt).toContain("Tono formale");
    expect(intro!.maxCaracter).toBeGreaterThanOrEqual(100);
    expect(intro!.maxCaracter % 100).toBe(0);
  });

  it("a PDF with numbered headings", async () => {
    const pdf = pdfDocument([["1. Premessa", "Testo della premessa.", "2. Oggetto", "Descrizione dell'oggetto."]]);
    const { last, template } = await extract([dataUrl("application/pdf", pdf)], { extractionType: "standard" });
    expect(last.status).toBe("completed");
    expect(template.sectionGroups.map((s) => s.name)).toEqual(["Documento 1", "Premessa", "Oggetto"]);
  });

  it("a picture has no text to read: the task fails with a message saying what to send, nothing is written", async () => {
    const { last, template } = await extract([dataUrl("image/png", Buffer.from("iVBORw0=", "base64"))], {
      extractionType: "standard",
    });
    expect(last.status).toBe("failed");
    expect(last.message).toMatch(/send the document as PDF or Word/);
    expect(template.sectionGroups).toEqual([]);
  });
});
