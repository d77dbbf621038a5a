import type { Db } from "../db.js";
import { MODELS } from "./catalog.js";
import { ChatStore } from "./chats.js";
import { createCollection } from "./collections.js";
import { createEditorDocument } from "./routers/editor.js";
import type { BoxServices } from "./services.js";
import { createTemplate, promptDoc, saveSections, type Section } from "./templates.js";

/** The box's model list, refreshed from the catalogue on every start. */
export function seedModels(db: Db): void {
  const upsert = db.prepare(
    `INSERT INTO models (id, name, desc, image, for_viewer, for_editor, position) VALUES (?, ?, ?, NULL, ?, ?, ?)
     ON CONFLICT(id) DO UPDATE SET name = excluded.name, desc = excluded.desc, for_viewer = excluded.for_viewer,
       for_editor = excluded.for_editor, position = excluded.position`,
  );
  db.transaction(() =>
    MODELS.forEach((m, i) => upsert.run(m.id, m.name, m.desc, m.forViewer ? 1 : 0, m.forEditor ? 1 : 0, i)),
  )();
}

const MESSAGE_ID_ALPHABET = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";

export function messageId(s: BoxServices): string {
  return Array.from({ length: 16 }, () => MESSAGE_ID_ALPHABET[s.random.int(MESSAGE_ID_ALPHABET.length)]).join("");
}

/** Records a user the first time the box sees them; returns true for a new user. */
export function rememberUser(s: BoxServices, userId: string): boolean {
  return (
    s.db.prepare("INSERT OR IGNORE INTO box_users (user_id, first_seen) VALUES (?, ?)").run(userId, s.clock.now())
      .changes > 0
  );
}

const SAMPLE_FILES: [string, string][] = [
  [
    "Guida rapida Orvanta.md",
    "# Guida rapida\n\nOrvanta lavora sui documenti della tua azienda senza inviarli fuori dalla rete.\nCarica i file in una raccolta, attendi l'indicizzazione e fai domande in chat.\n",
  ],
  [
    "contratti/Contratto fornitura Rossi Srl.txt",
    "Contratto di fornitura tra Rossi Srl (Milano) e Orvanta.\nDurata: 24 mesi. Pagamento a 60 giorni data fattura. Referente: Marco Rossi.\n",
  ],
  [
    "contratti/Offerta Bianchi SpA.txt",
    "Offerta commerciale per Bianchi SpA (Torino).\nFornitura di 3 box Orvanta con assistenza annuale. Validità dell'offerta: 90 giorni.\n",
  ],
];

/** Sample content so a new user of `make run` sees every screen with something in it. */
export function seedUserContent(s: BoxServices, userId: string): void {
  const now = s.clock.now();
  const samples = createCollection(s, userId, {
    name: "Documenti di esempio",
    desc: "Alcuni documenti per provare la ricerca",
  });
  for (const [path, text] of SAMPLE_FILES)
    s.processing.addFile({ collectionId: samples.id, relPath: path, data: Buffer.from(text), uploadedBy: userId });

  const chats = new ChatStore(s.db);
  const chatId = s.ids.next();
  chats.create(chatId, userId, "Benvenuto in Orvanta", now);
  const question = "Che cosa posso fare con Orvanta?";
  const answer =
    "Ciao! Sono **Vireo**, l'assistente di Orvanta. Posso rispondere alle tue domande usando i documenti delle tue raccolte, " +
    "cercare sul web, fare calcoli e scrivere documenti lunghi a partire dai modelli.";
  chats.saveMessages(
    chatId,
    [
      {
        id: messageId(s),
        createdAt: new Date(now),
        role: "user",
        content: question,
        parts: [{ type: "text", text: question }],
      },
      {
        id: messageId(s),
        createdAt: new Date(now),
        role: "assistant",
        content: answer,
        parts: [{ type: "step-start" }, { type: "text", text: answer }],
      },
    ],
    now,
  );

  createEditorDocument(s, userId, "Il mio primo documento", {
    data: "<h1>Il mio primo documento</h1><p>Scrivi qui e chiedi a Vireo di riscrivere, cambiare tono o continuare il testo.</p>",
  });

  const template = createTemplate(s, userId, "Offerta commerciale", "Modello per offerte in risposta a un capitolato");
  const slot = createCollection(s, userId, {
    name: "Capitolati di gara",
    desc: "Carica il capitolato a cui risponde l'offerta",
  });
  s.db
    .prepare("INSERT INTO template_vectors (id, template_id, vector_id, static) VALUES (?, ?, ?, 0)")
    .run(s.ids.next(), template.id, slot.id);
  const question1 = { id: s.ids.next(), time: new Date(now).toISOString(), name: "Qual è il nome del cliente?" };
  const sections: Section[] = [
    {
      id: s.ids.next(),
      position: 0,
      documentTemplateId: template.id,
      modelId: null,
      name: "Offerta",
      top: true,
      time: new Date(now),
      maxCaracter: 1000,
      prompt: promptDoc("Scrivi un'offerta chiara e professionale, in italiano."),
      argumentation: [],
      integration: [question1],
    },
    {
      id: s.ids.next(),
      position: 1,
      documentTemplateId: template.id,
      modelId: null,
      name: "Presentazione dell'azienda",
      top: false,
      time: now + 1,
      maxCaracter: 1500,
      prompt: promptDoc("Presenta l'azienda e la sua esperienza nel settore."),
      argumentation: [{ id: s.ids.next(), time: new Date(now).toISOString(), name: "Referenze di progetti simili" }],
      integration: [],
    },
    {
      id: s.ids.next(),
      position: 2,
      documentTemplateId: template.id,
      modelId: null,
      name: "Condizioni economiche",
      top: false,
      time: now + 2,
      maxCaracter: 1200,
      prompt: promptDoc("Riassumi prezzi, tempi di consegna e condizioni di pagamento."),
      argumentation: [{ id: s.ids.next(), time: new Date(now).toISOString(), name: "" }],
      integration: [],
    },
  ];
  saveSections(s, template.id, sections);
}
