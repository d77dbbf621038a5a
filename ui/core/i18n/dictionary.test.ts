import { describe, expect, it as test } from "vitest";
import { legalPageUrl, legalUrl } from "@/core/config";
import { en, it, useLanguage } from "@/core/i18n/useLanguage";

/** Dotted paths of every leaf; a list (the month names) is one leaf. */
function leaves(node: unknown, prefix = ""): string[] {
  if (typeof node !== "object" || node === null || Array.isArray(node)) return [prefix];
  return Object.entries(node).flatMap(([key, child]) => leaves(child, prefix ? `${prefix}.${key}` : key));
}

describe("dictionary", () => {
  test("English holds every Italian key, so a screen reading either language finds its text", () => {
    const english = new Set(leaves(en));
    expect(leaves(it).filter((key) => !english.has(key))).toEqual([]);
  });

  // The legal addresses are empty in a build without legal pages (tested below).
  const addresses = new Set(["legal.privacyLink", "legal.termsLink", "legal.serviceLink"]);

  test("every leaf but the legal addresses is a non-empty text, and the month names are twelve", () => {
    for (const dictionary of [it, en]) {
      for (const key of leaves(dictionary).filter((k) => !addresses.has(k))) {
        const value = key
          .split(".")
          .reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], dictionary);
        if (key === "usage.month") {
          expect(value).toHaveLength(12);
        } else {
          expect(typeof value === "string" && value.trim() !== "", key).toBe(true);
        }
      }
    }
    expect(it.usage.month[0]).toBe("Gennaio");
    expect(en.usage.month[11]).toBe("December");
  });

  test.each([
    ["it-IT", "Aggiungi un membro al team", "Impostazioni Vector DB"],
    ["it", "Add a team member", "Vector DB Settings"],
    ["en-US", "Add a team member", "Vector DB Settings"],
    [undefined, "Add a team member", "Vector DB Settings"],
  ])("useLanguage(%s) gives the matching texts", (code, shareWith, vectorTitle) => {
    const t = useLanguage(code);
    expect(t.shareWith).toBe(shareWith);
    expect(t.vector.settings.title).toBe(vectorTitle);
  });

  // The keys screens read, with their texts in both languages.
  test.each([
    ["shareWith", "Add a team member", "Aggiungi un membro al team"],
    ["dc.documents", "My Documents Templates", "I miei template di documenti"],
    ["dc.create.documentTemplate", "Document Template", "Document Template"],
    [
      "dc.create.documentTemplateDescription",
      "A document template is a templare for create long document.",
      "Un document template aiuta nella creazione di lunghi documenti",
    ],
    ["vector.settings.title", "Vector DB Settings", "Impostazioni Vector DB"],
    ["vector.settings.icon", "Vector DB Icon", "Icona vector DB"],
    ["vector.settings.general", "General", "Generali"],
    [
      "vector.settings.generalSubtitle",
      "Here you can modify the general settings of your vector DB.",
      "Qui puoi modificare le impostazioni generali del tuo vector DB.",
    ],
    ["vector.settings.name.title", "Name", "Nome"],
    [
      "vector.settings.name.description",
      "The name of your vector DB will be used to identify it.",
      "Il nome del tuo vector DB verrà utilizzato per identificarlo.",
    ],
    ["vector.settings.description.title", "Description", "Descrizione"],
    [
      "vector.settings.description.description",
      "The description of your vector DB will be used to identify it.",
      "La descrizione del tuo vector DB verrà utilizzata per identificarlo.",
    ],
    ["vector.settings.bio.title", "Bio", "Biografia"],
    [
      "vector.settings.bio.description",
      "The bio of your vector DB will be used to identify it.",
      "La biografia del tuo vector DB verrà utilizzata per identificarlo.",
    ],
    ["vector.settings.save", "Save", "Salva"],
    ["vector.settings.share", "Share", "Condividi"],
    [
      "vector.settings.shareSubtitle",
      "Here you can share your vector DB with other users.",
      "Qui puoi condividere il tuo vector DB con altri utenti.",
    ],
    ["vector.settings.delete", "Delete", "Elimina"],
    ["vector.settings.deleteButton", "Delete", "Elimina"],
    [
      "vector.settings.deleteError",
      "You can't delete this vector DB because while file is loading.",
      "Non puoi cancellare questo vector DB mentre i file sono in fase di caricamento.",
    ],
    ["docTemplate.settings.title", "Document Template Settings", "Impostazioni document template"],
    ["docTemplate.settings.icon", "Document Template Icon", "Icona document template"],
    ["docTemplate.settings.general", "General", "Generali"],
    [
      "docTemplate.settings.generalSubtitle",
      "Here you can modify the general settings of your Document Template.",
      "Qui puoi modificare le impostazioni generali del tuo document template.",
    ],
    ["docTemplate.settings.name.title", "Name", "Nome"],
    [
      "docTemplate.settings.name.description",
      "The name of your Document Template will be used to identify it.",
      "Il nome del tuo document template verrà utilizzato per identificarlo.",
    ],
    ["docTemplate.settings.description.title", "Description", "Descrizione"],
    [
      "docTemplate.settings.description.description",
      "The description of your Document Template will be used to identify it.",
      "La descrizione del tuo document template verrà utilizzata per identificarlo.",
    ],
    ["docTemplate.settings.bio.title", "Bio", "Biografia"],
    [
      "docTemplate.settings.bio.description",
      "The bio of your Document Template will be used to identify it.",
      "La biografia del tuo document template verrà utilizzata per identificarlo.",
    ],
    ["docTemplate.settings.save", "Save", "Salva"],
    ["docTemplate.settings.share", "Share", "Condividi"],
    [
      "docTemplate.settings.shareSubtitle",
      "Here you can share your Document Template with other users.",
      "Qui puoi condividere il tuo document template con altri utenti.",
    ],
    ["docTemplate.settings.delete", "Delete", "Elimina"],
    ["docTemplate.settings.deleteButton", "Delete", "Elimina"],
    ["user.setting.submit", "Save", "Salva"],
    ["menu.user.title", "User Information", "Informazioni utente"],
    ["menu.user.changeLanguage", "Change Language", "Cambia lingua"],
  ])("%s reads the same in the screens' dictionaries", (key, english, italian) => {
    const at = (dictionary: object) =>
      key.split(".").reduce<unknown>((node, part) => (node as Record<string, unknown>)[part], dictionary);
    expect(at(useLanguage())).toBe(english);
    expect(at(useLanguage("it-IT"))).toBe(italian);
  });

  test("the legal links lead to the configured legal pages, one per language, or are empty without any", () => {
    const base = legalUrl;
    const expected = (language: string, page: string) => (base === "" ? "" : `${base}/${language}/${page}`);
    for (const [language, dictionary] of [
      ["en", en],
      ["it", it],
    ] as const) {
      expect(dictionary.legal.privacyLink).toBe(expected(language, "privacy"));
      expect(dictionary.legal.termsLink).toBe(expected(language, "terms"));
      expect(dictionary.legal.serviceLink).toBe(expected(language, "terms-of-service"));
    }
    expect(legalPageUrl("it", "privacy", "")).toBe("");
  });

  test.each([
    ["it", "privacy", "http://127.0.0.1:3002/legal/it/privacy"],
    ["en", "terms", "http://127.0.0.1:3002/legal/en/terms"],
    ["en", "terms-of-service", "http://127.0.0.1:3002/legal/en/terms-of-service"],
  ] as const)("with legal pages configured, the %s %s page is under their base", (language, page, expected) => {
    expect(legalPageUrl(language, page, "http://127.0.0.1:3002/legal")).toBe(expected);
  });
});
