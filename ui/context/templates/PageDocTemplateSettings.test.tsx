import { screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { Route, Routes } from "react-router";
import { renderInContext, type BoxTable } from "../testing/context-harness";
import { PageDocTemplateSettings } from "./PageDocTemplateSettings";

const template = { id: "t1", name: "Offerta", desc: "Per i clienti", bio: "", shared: true, image: "docImage/t1" };

function renderSettings(table: BoxTable) {
  return renderInContext(
    <Routes>
      <Route path="/dc/documentemplate/:templateId/settings" element={<PageDocTemplateSettings />} />
      <Route path="/dc" element={<h1>Hub</h1>} />
    </Routes>,
    {
      path: "/dc/documentemplate/t1/settings",
      table: {
        "docTemplate.get": template,
        "docTemplate.getAll": [template],
        "user.getListOfUsersPermisson": [],
        "auth.user.getUsers": [],
        "auth.user.getUser": { id: "u1", name: "Anna" },
        ...table,
      },
    },
  );
}

const toastTitles = () => [...document.querySelectorAll("[data-sonner-toast] [data-title]")].map((t) => t.textContent);

describe("the template's settings", () => {
  afterEach(() => vi.unstubAllGlobals());

  it.each([
    {
      case: "a refused save toasts the box's message and keeps the typed name",
      update: () => {
        throw new Error("the name cannot be empty");
      },
      toast: "the name cannot be empty",
      sent: true,
    },
    {
      case: "a picture that cannot be stored ends the save with its toast; nothing is saved",
      picture: true,
      signed: () => {
        throw new Error("storage down");
      },
      toast: "Errore nel caricamento del file",
      sent: false,
    },
  ])("$case", async ({ update, picture, signed, toast, sent }) => {
    const updates: unknown[] = [];
    renderSettings({
      "docTemplate.update": (input: unknown) => {
        updates.push(input);
        return update ? update() : { id: "t1" };
      },
      "storage.generateV4UploadSignedUrl": signed ?? { url: "http://storage.test/put", method: "PUT" },
    });
    const user = userEvent.setup();
    const name = await screen.findByRole("textbox", { name: "Name" });
    await user.clear(name);
    await user.type(name, "Offerta nuova");
    if (picture)
      await user.upload(
        screen.getByLabelText("Document Template Icon file"),
        new File(["png"], "logo.png", { type: "image/png" }),
      );
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() => expect(toastTitles()).toContain(toast));
    expect(updates.length > 0).toBe(sent);
    expect(screen.getByRole("textbox", { name: "Name" })).toHaveProperty("value", "Offerta nuova");
  });

  it("saves the fields with the shared flag and picture as loaded; deleting asks first, then goes to /dc", async () => {
    const updates: unknown[] = [];
    const deleted: unknown[] = [];
    renderSettings({
      "docTemplate.update": (input: unknown) => (updates.push(input), { id: "t1" }),
      "docTemplate.delete": (input: unknown) => (deleted.push(input), { id: "t1" }),
    });
    const user = userEvent.setup();
    await user.type(await screen.findByRole("textbox", { name: "Bio" }), "Breve storia");
    await user.click(screen.getByRole("button", { name: "Save" }));
    await waitFor(() =>
      expect(updates).toEqual([
        { id: "t1", name: "Offerta", desc: "Per i clienti", bio: "Breve storia", shared: true, image: "docImage/t1" },
      ]),
    );

    await user.click(screen.getByRole("button", { name: "Delete" }));
    expect(deleted).toEqual([]);
    await user.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete" }));
    await waitFor(() => expect(deleted).toEqual(["t1"]));
    // Gone to "/dc": the settings page is no longer shown.
    await waitFor(() => expect(document.querySelector('[data-slot="doc-template-settings"]')).toBeNull());
  });
});
