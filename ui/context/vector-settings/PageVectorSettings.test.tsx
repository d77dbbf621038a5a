import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { QueryClient } from "@tanstack/react-query";
import { Route, Routes, useLocation } from "react-router";
import { vectorApi } from "@/core/api/procedures/vector";
import { afterEach, describe, expect, it, vi } from "vitest";
import { toast } from "@/core/shell/toast";
import { held, renderInContext, type BoxTable } from "../testing/context-harness";
import { PageVectorSettings } from "./PageVectorSettings";

const collection = {
  id: "v1",
  name: "Contratti",
  desc: "Accordi firmati",
  bio: "Raccolta dei contratti",
  image: "vectorImage/v1",
  imageLink: "http://box.test/storage/vectorImage/v1?sig=1",
  topK: null,
  folder: "/shared/contratti",
  embedding: "V3B",
};

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderSettings(table: BoxTable = {}) {
  return renderInContext(
    <>
      <Where />
      <Routes>
        <Route path="dc/vector/:vectorId/settings" element={<PageVectorSettings />} />
        <Route path="*" element={null} />
      </Routes>
    </>,
    {
      path: "/dc/vector/v1/settings",
      table: {
        "vector.get": collection,
        "vector.getAll": [collection, { id: "v2", name: "Fatture" }],
        "vector.getStats": { fileInTotal: 12 },
        "user.getListOfUsersPermisson": [],
        "auth.user.getUsers": [],
        "auth.user.getUser": { id: "u1", name: "Olga Rossi" },
        ...table,
      },
    },
  );
}

function toasts(): [string, string | null][] {
  return [...document.querySelectorAll("[data-sonner-toast]")].map((el) => [
    el.querySelector("[data-title]")?.textContent ?? "",
    el.getAttribute("data-type"),
  ]);
}

afterEach(() => {
  act(() => void toast.dismiss());
  vi.unstubAllGlobals();
});

describe("the collection settings", () => {
  it("starts the form from the record, with the picture, the folder and the share section", async () => {
    renderSettings();
    expect(await screen.findByRole("heading", { name: "Vector DB Settings" })).toBeTruthy();
    expect(screen.getByLabelText<HTMLInputElement>("Name").value).toBe("Contratti");
    expect(screen.getByLabelText<HTMLInputElement>("Description").value).toBe("Accordi firmati");
    expect(screen.getByLabelText<HTMLTextAreaElement>("Bio").value).toBe("Raccolta dei contratti");
    expect(screen.getByLabelText<HTMLInputElement>("Folder to check").value).toBe("/shared/contratti");
    expect(screen.getByRole("img", { name: "Vector DB Icon" }).getAttribute("src")).toBe(collection.imageLink);
    expect(screen.getByText("Insert a valid folder")).toBeTruthy();
    expect(screen.getByText("Share this vector database with team members")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Back to the collection" }).getAttribute("href")).toBe("/dc/vector/v1");
  });

  it("shows the fallback for a missing collection", async () => {
    renderSettings({ "vector.get": null });
    expect(await screen.findByText("Vector non esistente o permessi mancanti per visualizzarlo")).toBeTruthy();
  });

  it("checks the folder and shows its size; typing clears the message; other buttons never save", async () => {
    const user = userEvent.setup();
    const { client } = renderSettings({
      "vector.checkfolder": (path: unknown) =>
        path === "/shared/contratti" ? { [path]: { size: 300_000_000, file_count: 25 } } : {},
    });
    await user.click(await screen.findByRole("button", { name: "Check folder" }));
    expect(await screen.findByText("Folder found of 300MB with 25 files")).toBeTruthy();
    expect(toasts()).toContainEqual(["Folder found", "success"]);
    await user.type(screen.getByLabelText("Folder to check"), "/x");
    expect(screen.getByText("Insert a valid folder")).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Check folder" }));
    expect(await screen.findByText("Folder not found")).toBeTruthy();
    expect(client.callsOf("vector.checkfolder").map((c) => c.input)).toEqual([
      "/shared/contratti",
      "/shared/contratti/x",
    ]);
    expect(client.callsOf("vector.update")).toEqual([]);
  });

  it.each([
    ["an empty path", "", null, ["Errore nel sincronizzare la cartella", "error"]],
    [
      "a started sync",
      "/shared/contratti",
      { started: true, files: 4 },
      ["Sincronizzazione avviata: 4 file", "success"],
    ],
    [
      "a refused sync",
      "/shared/nulla",
      new Error("Folder not found on the box"),
      ["Errore nel sincronizzare la cartella", "error"],
    ],
  ])("toasts the outcome of syncing with %s", async (_, path, answer, shown) => {
    const user = userEvent.setup();
    const { client } = renderSettings({
      "vector.syncFolder": () => {
        if (answer instanceof Error) throw answer;
        return answer;
      },
    });
    const field = await screen.findByLabelText("Folder to check");
    await user.clear(field);
    if (path) await user.type(field, path);
    await user.click(screen.getByRole("button", { name: "Sync folder" }));
    await waitFor(() => expect(toasts()).toContainEqual(shown));
    expect(client.callsOf("vector.syncFolder").map((c) => c.input)).toEqual(
      path ? [{ folder: path, collection: "v1" }] : [],
    );
    expect(client.callsOf("vector.update")).toEqual([]);
  });

  it("saves the form with a new picture stored first under vectorImage/", async () => {
    const user = userEvent.setup();
    const sent = vi.fn(async () => new Response(null, { status: 200 }));
    vi.stubGlobal("fetch", sent);
    const saving = held<unknown>();
    const { client } = renderSettings({
      "storage.generateV4UploadSignedUrl": { url: "http://storage.test/put?sig=1", method: "PUT" },
      "vector.update": () => saving.promise,
    });
    const name = await screen.findByLabelText("Name");
    await user.clear(name);
    await user.type(name, "Contratti 2025");
    const picture = new File(["png"], "logo.png", { type: "image/png" });
    await user.upload(screen.getByLabelText("Vector DB Icon file"), picture);
    await waitFor(() =>
      expect(screen.getByRole("img", { name: "Vector DB Icon" }).getAttribute("src")).toMatch(/^blob:/),
    );
    await user.click(screen.getByRole("button", { name: "Save" }));
    expect(await screen.findByText("Saving...")).toBeTruthy();
    expect(client.callsOf("storage.generateV4UploadSignedUrl")[0]!.input).toMatchObject({
      name: "v1",
      path: "vectorImage/",
    });
    expect(client.callsOf("vector.update")[0]!.input).toEqual({
      name: "Contratti 2025",
      desc: "Accordi firmati",
      bio: "Raccolta dei contratti",
      id: "v1",
      image: "vectorImage/v1",
      topK: 6,
      folder: "/shared/contratti",
    });
    await act(async () => saving.resolve(collection));
    await waitFor(() => expect(toasts()).toContainEqual(["Settings saved successfully", "success"]));
    expect(screen.queryByText("Saving...")).toBeNull();
  });

  it.each([
    ["the picture cannot be stored", false, "Errore nel caricamento del file", 0],
    ["the box refuses the update", true, "Failed to save settings", 1],
  ])("ends saving with a toast when %s", async (_, stored, text, updates) => {
    const user = userEvent.setup();
    vi.stubGlobal(
      "fetch",
      vi.fn(async () => new Response(null, { status: stored ? 200 : 403 })),
    );
    const { client } = renderSettings({
      "storage.generateV4UploadSignedUrl": { url: "http://storage.test/put?sig=1", method: "PUT" },
      "vector.update": () => {
        throw new Error("the name cannot be empty");
      },
    });
    await user.upload(
      await screen.findByLabelText("Vector DB Icon file"),
      new File(["x"], "a.jpg", { type: "image/jpeg" }),
    );
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toasts()).toContainEqual([text, "error"]));
    expect(client.callsOf("vector.update")).toHaveLength(updates);
    expect(screen.getByRole("button", { name: "Save" })).toBeTruthy();
  });
});

describe("deleting the collection", () => {
  async function confirmDelete(user: ReturnType<typeof userEvent.setup>) {
    await user.click(await screen.findByRole("button", { name: "Delete" }));
    const dialog = await screen.findByRole("dialog");
    await within(dialog).findByText('"Contratti" and its 12 files will be deleted. This cannot be undone.');
    expect(within(dialog).getByText("Delete Contratti?")).toBeTruthy();
    await user.click(within(dialog).getByRole("button", { name: "Delete" }));
  }

  it("asks first, naming the collection and its file count; cancelling deletes nothing", async () => {
    const user = userEvent.setup();
    const { client } = renderSettings({ "vector.delete": "ok" });
    await user.click(await screen.findByRole("button", { name: "Delete" }));
    const dialog = await screen.findByRole("dialog");
    await within(dialog).findByText('"Contratti" and its 12 files will be deleted. This cannot be undone.');
    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    await waitFor(() => expect(screen.queryByRole("dialog")).toBeNull());
    expect(client.callsOf("vector.delete")).toEqual([]);
  });

  const listKey = vectorApi.getAll.queryKey(undefined);
  const listed = (cache: QueryClient) => cache.getQueryData<{ id: string }[]>(listKey)?.map((c) => c.id);

  it("leaves for /dc at once with the list patched, then toasts the deletion", async () => {
    const user = userEvent.setup();
    const answer = held<unknown>();
    const { client, cache } = renderSettings({ "vector.delete": () => answer.promise });
    cache.setQueryData(listKey, [collection, { id: "v2", name: "Fatture" }]);
    await confirmDelete(user);
    await waitFor(() => expect(screen.getByTestId("where").textContent).toBe("/dc"));
    expect(listed(cache)).toEqual(["v2"]);
    expect(client.callsOf("vector.delete")[0]!.input).toEqual({ id: "v1", emdegging: "V3B" });
    await act(async () => answer.resolve("ok"));
    await waitFor(() => expect(toasts()).toContainEqual(["Vector database deleted successfully", "success"]));
    expect(screen.getByTestId("where").textContent).toBe("/dc");
  });

  it.each([
    [
      "refused while files load",
      "Files are still being processed",
      "You can't delete this vector DB because while file is loading.",
    ],
    ["failing", new Error("offline"), "Failed to delete vector database"],
  ])("returns to the collection when %s, with the list back", async (_, answer, text) => {
    const user = userEvent.setup();
    const { client, cache } = renderSettings({
      "vector.delete": () => {
        if (answer instanceof Error) throw answer;
        return answer;
      },
      "vector.get": { ...collection, embedding: null },
    });
    cache.setQueryData(listKey, [collection, { id: "v2", name: "Fatture" }]);
    await confirmDelete(user);
    await waitFor(() => expect(toasts()).toContainEqual([text, "error"]));
    expect(await screen.findByRole("heading", { name: "Opened collection v1" })).toBeTruthy();
    expect(client.callsOf("vector.delete")[0]!.input).toEqual({ id: "v1", emdegging: "V2" });
    expect(listed(cache)).toEqual(["v1", "v2"]);
    // Read again from the box in every case.
    await waitFor(() => expect(cache.getQueryState(listKey)?.isInvalidated).toBe(true));
  });
});
