import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { Route, Routes } from "react-router";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { renderInContext, type BoxTable } from "../testing/context-harness";
import { PageDocTemplate } from "./PageDocTemplate";
import type { SectionCardProps } from "./SectionCard";

const cardRenders = vi.hoisted(() => new Map<string, number>());

// The real cards, counting the renders that get past their memo: a card whose props keep their
// identity is skipped.
vi.mock("./SectionCard", async (importOriginal) => {
  const real = await importOriginal<typeof import("./SectionCard")>();
  const { createElement, memo } = await import("react");
  const SectionCard = memo(function CountedSectionCard(props: SectionCardProps) {
    cardRenders.set(props.section.id, (cardRenders.get(props.section.id) ?? 0) + 1);
    return createElement(real.SectionCard, props);
  });
  return { ...real, SectionCard };
});

const template = {
  id: "t1",
  name: "Offerta",
  version: 2,
  sectionGroups: [
    { id: "s2", top: false, time: 20, name: "Prezzi", prompt: "Elenca i prezzi" },
    { id: "g", top: true, time: 0, name: "Offerta", prompt: "" },
    { id: "s1", top: false, time: 10, name: "Chi siamo", prompt: "" },
  ],
};

function renderPage(table: BoxTable) {
  return renderInContext(
    <BoxAddressProvider value={{ boxAddress: "", setBoxAddress: () => undefined }}>
      <Routes>
        <Route path="/tpl/:templateId" element={<PageDocTemplate />} />
      </Routes>
    </BoxAddressProvider>,
    { path: "/tpl/t1", table: { "docTemplate.getAll": [template], ...table } },
  );
}

const toastTitles = () => [...document.querySelectorAll("[data-sonner-toast] [data-title]")].map((t) => t.textContent);

describe("the template page", () => {
  it("opens the stored sections in order, the guidelines first, a plain-text prompt as its text", async () => {
    renderPage({ "docTemplate.get": template });
    await screen.findByRole("group", { name: "Section 2" });
    const titles = screen.getAllByRole("textbox", { name: "Section Title" }).map((i) => (i as HTMLInputElement).value);
    expect(titles).toEqual(["Offerta", "Chi siamo", "Prezzi"]);
    expect(within(screen.getByRole("group", { name: "Section 2" })).getByText("Elenca i prezzi")).toBeTruthy();
  });

  it("typing in one section redraws that card only", async () => {
    renderPage({ "docTemplate.get": template, "docTemplate.save": {} });
    const card = await screen.findByRole("group", { name: "Section 1" });
    const title = within(card).getByRole("textbox", { name: "Section Title" });
    const before = new Map(cardRenders);
    await userEvent.setup().type(title, " e partner");
    expect((title as HTMLInputElement).value).toBe("Chi siamo e partner");
    const drawn = (id: string) => (cardRenders.get(id) ?? 0) - (before.get(id) ?? 0);
    expect(drawn("s1")).toBeGreaterThanOrEqual(" e partner".length);
    expect({ guidelines: drawn("g"), section2: drawn("s2") }).toEqual({ guidelines: 0, section2: 0 });
  });

  it("says so when the template does not exist or cannot be read", async () => {
    renderPage({ "docTemplate.get": null });
    await screen.findByText("Template non esistente o permessi mancanti per visualizzarlo");
  });

  it.each([
    { case: "Extract without files", answer: undefined, files: false, toast: "Please upload a document first" },
    {
      case: "an answer without a task id ends at once",
      answer: {},
      files: true,
      toast: "Template updated successfully!",
    },
    {
      case: "a refused request toasts the box's message",
      answer: () => {
        throw new Error("the box is busy");
      },
      files: true,
      toast: "the box is busy",
    },
  ])("extraction: $case", async ({ answer, files, toast }) => {
    const sent: unknown[] = [];
    renderPage({
      "docTemplate.get": template,
      "docTemplate.extractFromDocument": (input: unknown) => {
        sent.push(input);
        return typeof answer === "function" ? answer() : answer;
      },
    });
    const user = userEvent.setup();
    await user.click(await screen.findByRole("button", { name: "Extract from Document" }));
    const panel = screen.getByRole("region", { name: "Extract Template from Document" });
    if (files)
      await user.upload(
        within(panel).getByLabelText("Documents to extract from"),
        new File(["%PDF-1.4"], "offerta.pdf", { type: "application/pdf" }),
      );
    await user.click(within(panel).getByRole("button", { name: "Extract" }));
    await waitFor(() => expect(toastTitles()).toContain(toast));
    expect(sent.length).toBe(files ? 1 : 0);
    if (files)
      expect(sent[0]).toMatchObject({
        documentImages: [{ url: expect.stringMatching(/^data:application\/pdf;base64,/), page: 1 }],
        saveTemplate: true,
        templateId: "t1",
        extractionPreferences: { extractionType: "standard", focusAreas: "", specialInstructions: "" },
      });
    // Only the answer without a task hides the panel; a refusal leaves it open for another try.
    const shown = screen.queryByRole("region", { name: "Extract Template from Document" }) !== null;
    expect(shown).toBe(toast !== "Template updated successfully!");
  });
});
