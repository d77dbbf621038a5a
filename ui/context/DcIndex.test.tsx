import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MotionGlobalConfig } from "motion/react";
import { afterEach, describe, expect, it } from "vitest";
import { toast } from "@/core/shell/toast";
import { DcIndex } from "./DcIndex";
import { newFolderName } from "./hub";
import { held, renderInContext, type BoxTable } from "./testing/context-harness";

const collections = [
  {
    id: "v1",
    name: "Contratti",
    desc: "Accordi firmati",
    image: "vectorImage/v1",
    imageLink: "http://box.test/storage/vectorImage/v1?sig=1",
  },
  { id: "v2", name: "Fatture", desc: "Fatture del 2024", image: null },
];
const templates = [{ id: "t1", name: "Relazione", desc: "Relazione trimestrale per il consiglio" }];

function renderHub(table: BoxTable = {}) {
  return renderInContext(<DcIndex />, {
    table: { "model.getEditor": [], "vector.getAll": collections, "docTemplate.getAll": templates, ...table },
  });
}

function toasts(): [string, string | null][] {
  return [...document.querySelectorAll("[data-sonner-toast]")].map((el) => [
    el.querySelector("[data-title]")?.textContent ?? "",
    el.getAttribute("data-type"),
  ]);
}

function sectionTitles(): string[] {
  return [...document.querySelectorAll('[data-slot="create-context"] section')].map(
    (r) => r.getAttribute("aria-label") ?? "",
  );
}

// The test DOM runs no animations to their end.
MotionGlobalConfig.skipAnimations = true;

afterEach(() => act(() => void toast.dismiss()));

describe("the hub", () => {
  it("lists collections and templates as cards leading to them, with the picture the box gives for the storage key", async () => {
    renderHub();
    expect(screen.getByRole("heading", { level: 1, name: "I Miei Modelli" })).toBeTruthy();
    await screen.findByText("Contratti");
    expect(sectionTitles()).toEqual(["Folders (2)", "My Documents Templates (1)"]);
    const folders = within(screen.getByRole("region", { name: "Folders (2)" }));
    expect(folders.getAllByRole("link").map((a) => a.getAttribute("href"))).toEqual(["/dc/vector/v1", "/dc/vector/v2"]);
    const pictures = [...document.querySelectorAll('[data-slot="hub-card"] img')].map((img) => img.getAttribute("src"));
    expect(pictures).toEqual(["http://box.test/storage/vectorImage/v1?sig=1"]);
    const documents = within(screen.getByRole("region", { name: "My Documents Templates (1)" }));
    expect(documents.getByRole("link").getAttribute("href")).toBe("/dc/documentemplate/t1");
  });

  it("shows placeholder sections while loading, with the search field usable", async () => {
    const editor = held<unknown>();
    renderHub({ "model.getEditor": () => editor.promise });
    expect(document.querySelector('[data-slot="hub-loading"]')).toBeTruthy();
    await userEvent.type(screen.getByRole("searchbox"), "x");
    expect(screen.getByRole<HTMLInputElement>("searchbox").value).toBe("x");
    await act(async () => editor.resolve([]));
    await waitFor(() => expect(document.querySelector('[data-slot="hub-loading"]')).toBeNull());
  });

  it.each([
    { search: "TRIMESTRALE", sections: ["My Documents Templates (1)"], texts: [] },
    { search: "fatt", sections: ["Folders (1)"], texts: [] },
    {
      search: "nulla",
      sections: [],
      texts: ["No results found", "Try adjusting your search terms or create a new item"],
    },
  ])("filtered by $search shows $sections", async ({ search, sections, texts }) => {
    renderHub();
    await screen.findByText("Contratti");
    await userEvent.type(screen.getByPlaceholderText("Search in Dynamic Context"), search);
    await waitFor(() => expect(sectionTitles()).toEqual(sections));
    for (const text of texts) expect(screen.getByText(text)).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Clear search" }));
    await waitFor(() => expect(sectionTitles()).toEqual(["Folders (2)", "My Documents Templates (1)"]));
  });

  it("welcomes a user with nothing yet, and with a search text says there are no results instead", async () => {
    renderHub({ "vector.getAll": [], "docTemplate.getAll": [] });
    expect(await screen.findByText("Welcome to your workspace!")).toBeTruthy();
    expect(screen.getByText("Get started by creating your first folder or document template.")).toBeTruthy();
    await userEvent.click(screen.getByRole("button", { name: "Create your first item" }));
    const menu = await screen.findByRole("menu");
    expect(within(menu).getByText("Store and search documents with AI")).toBeTruthy();
    expect(within(menu).getByText("A document template is a templare for create long document.")).toBeTruthy();
    await userEvent.keyboard("{Escape}");

    await userEvent.type(screen.getByRole("searchbox"), "abc");
    expect(await screen.findByText("No results found")).toBeTruthy();
    expect(screen.queryByText("Welcome to your workspace!")).toBeNull();
  });
});

describe("creating from the hub", () => {
  it("lists the new folder at once, keeps the create button inert meanwhile, then opens the collection the box made", async () => {
    const answer = held<unknown>();
    const { client } = renderHub({ "vector.add": () => answer.promise });
    await screen.findByText("Contratti");
    await userEvent.click(screen.getByRole("button", { name: "Create" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: /Folder/ }));

    const provisional = await screen.findByText(/^New Folder /);
    expect(provisional.closest("a")).toBeNull();
    expect(screen.getByRole("region", { name: "Folders (3)" })).toBeTruthy();
    const button = screen.getByRole("button", { name: "Creating folder..." });
    expect((button as HTMLButtonElement).disabled).toBe(true);
    expect(client.callsOf("vector.add").map((c) => c.input)).toEqual([
      {
        name: expect.stringMatching(/^New Folder [A-Z][a-z]{2} \d{1,2}, \d{2}:\d{2} [AP]M$/),
        desc: "A folder to store and search your documents",
        strategy: "DOCUMENT",
        resume: "NONE",
        embedding: "V3B",
        sst: true,
        intent: false,
      },
    ]);
    expect(toasts()).toEqual([["Creating new folder...", "loading"]]);

    await act(async () => answer.resolve({ id: "v-new", name: "New Folder", desc: "" }));
    expect(await screen.findByRole("heading", { name: "Opened collection v-new" })).toBeTruthy();
    await waitFor(() => expect(toasts()).toEqual([["Folder created successfully!", "success"]]));
  });

  it("opens the new document template", async () => {
    const { client } = renderHub({ "docTemplate.add": { id: "t-new" } });
    await screen.findByText("Contratti");
    await userEvent.click(screen.getByRole("button", { name: "Create" }));
    await userEvent.click(await screen.findByRole("menuitem", { name: /Document Template/ }));
    expect(await screen.findByRole("heading", { name: "Opened template t-new" })).toBeTruthy();
    expect(client.callsOf("docTemplate.add").map((c) => c.input)).toEqual([
      {
        name: "Nuovo Document Template senza nome",
        desc: "Descrizione del mio Document Template senza nome, Iniziamo !!",
      },
    ]);
  });

  it.each([
    { entry: /Folder/, path: "vector.add", answer: "fails", toast: "Failed to create folder", left: "Folders (2)" },
    { entry: /Folder/, path: "vector.add", answer: "no id", toast: "Something went wrong", left: "Folders (2)" },
    {
      entry: /Document Template/,
      path: "docTemplate.add",
      answer: "fails",
      toast: "Failed to create document template",
      left: "My Documents Templates (1)",
    },
    {
      entry: /Document Template/,
      path: "docTemplate.add",
      answer: "no id",
      toast: "Qualcosa non va ",
      left: "My Documents Templates (1)",
    },
  ])(
    "removes the provisional record when $path $answer, with the toast $toast",
    async ({ entry, path, answer, toast: text, left }) => {
      const reply = held<unknown>();
      renderHub({ [path]: () => reply.promise });
      await screen.findByText("Contratti");
      await userEvent.click(screen.getByRole("button", { name: "Create" }));
      await userEvent.click(await screen.findByRole("menuitem", { name: entry }));
      await waitFor(() => expect(sectionTitles()).not.toContain(left));

      await act(async () => (answer === "fails" ? reply.reject(new Error("box down")) : reply.resolve({ name: "x" })));
      await waitFor(() => expect(sectionTitles()).toContain(left));
      await waitFor(() => expect(toasts()).toContainEqual([text, "error"]));
      expect(screen.getByRole("button", { name: "Create" })).toBeTruthy();
    },
  );
});

describe("the new folder's name", () => {
  it("is the date and time in US English, two folders of one minute sharing it", () => {
    expect(newFolderName(new Date(2025, 0, 5, 15, 7, 1))).toBe("New Folder Jan 5, 03:07 PM");
    expect(newFolderName(new Date(2025, 0, 5, 15, 7, 59))).toBe("New Folder Jan 5, 03:07 PM");
  });
});
