import { describe, expect, it } from "vitest";
import { cardPosition, cleanLinkText, hostName, isDocumentAddress } from "./link-preview";
import { saveStatusText, SAVE_ERROR_FALLBACK } from "./SaveStatusIndicator";
import { menuPosition } from "./AIContextMenu";

describe("link preview card", () => {
  it.each([
    ["https://x.it/relazione.PDF", true],
    ["https://x.it/a/dati.csv", true],
    ["https://x.it/dati.csv?download=1", true],
    ["https://x.it/slides.pptx", true],
    ["https://x.it/pdf", false],
    ["https://x.it/pagina.html", false],
    ["https://docs.example.com/", false],
  ])("%s is a document address: %s", (url, document) => {
    expect(isDocumentAddress(url)).toBe(document);
  });

  it.each([
    ["FONTE: Rapporto ISTAT", "Rapporto ISTAT"],
    ["FONTE - Rapporto", "Rapporto"],
    ["FONTE— Rapporto", "Rapporto"],
    ["  FONTE Rapporto  ", "Rapporto"],
    ["La FONTE: qui", "La FONTE: qui"],
  ])("%j shows as %j", (text, shown) => {
    expect(cleanLinkText(text)).toBe(shown);
  });

  it("is placed 8 px under the link, never past the window width less 320 px", () => {
    expect(cardPosition({ left: 100, bottom: 50 }, 1000)).toEqual({ left: 100, top: 58 });
    expect(cardPosition({ left: 900, bottom: 50 }, 1000)).toEqual({ left: 680, top: 58 });
    expect(hostName("https://www.example.com/a?b")).toBe("www.example.com");
  });
});

describe("save indicator and AI menu", () => {
  it.each([
    ["idle", null, "Pronto"],
    ["saving", null, "Salvando..."],
    ["saved", null, "Salvato"],
    ["error", "Box offline", "Box offline"],
    ["error", null, SAVE_ERROR_FALLBACK],
  ] as const)("%s with %j says %j", (status, error, text) => {
    expect(saveStatusText(status, error)).toBe(text);
  });

  it("keeps the AI menu 220 px from the right and 300 px from the bottom", () => {
    expect(menuPosition(100, 100, 1000, 800)).toEqual({ left: 100, top: 100 });
    expect(menuPosition(950, 700, 1000, 800)).toEqual({ left: 780, top: 500 });
  });
});
