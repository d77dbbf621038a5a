import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Link, MemoryRouter, Route, Routes, useLocation } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { SidebarProvider } from "@/components/sidebar";
import { Toaster } from "@/components/sonner";
import { createCallCache } from "@/core/api/cache";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import type { Chat, Collection } from "@/core/api/procedures/records";
import { createFakeCallClient, type FakeCallClient } from "@/core/api/testing/fake-call-client";
import { ChatSettingWrapper } from "./ChatSettingWrapper";

/** The box as these screens see it: one chat record, the collections, and what each call answers. */
interface FakeBox {
  record: Chat | null;
  collections: Collection[];
  answers: Record<string, (input: unknown) => unknown>;
}

let box: FakeBox;
let client: FakeCallClient;
let cache: ReturnType<typeof createCallCache>;

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderPage() {
  cache = createCallCache();
  return render(
    <CallClientProvider boxAddress="http://box" cache={cache} createClient={() => client}>
      <MemoryRouter initialEntries={["/inter/chat/c1/settings"]}>
        <SidebarProvider>
          {/* Stands for the sidebar: a way off the page that the page does not own. */}
          <Link to="/inter">Le mie interazioni</Link>
          <Routes>
            <Route path="/inter/chat/:chatId/settings" element={<ChatSettingWrapper />} />
            <Route path="*" element={null} />
          </Routes>
          <Where />
        </SidebarProvider>
      </MemoryRouter>
      <Toaster />
    </CallClientProvider>,
  );
}

const where = () => screen.getByTestId("where").textContent;
const nameField = () => screen.getByLabelText<HTMLInputElement>("Name");
const personalityField = () => screen.getByLabelText<HTMLTextAreaElement>("Assistant Personality");
const card = (name: string | RegExp) => screen.getByRole("checkbox", { name });
const sent = (path: string) => client.callsOf(path).map((c) => c.input);
const readAgain = () => act(() => cache.invalidateQueries());

beforeEach(() => {
  box = {
    record: { id: "c1", name: "Viaggio", color: 3, vectorId: ["v1"], personality: "Sii breve." },
    collections: [
      { id: "v1", name: "Contratti", desc: "Accordi con i fornitori" },
      { id: "v2", name: "Manuali tecnici delle macchine", desc: "Istruzioni" },
    ],
    answers: {},
  };
  client = createFakeCallClient((path, input) => {
    const own = box.answers[path];
    if (own) return own(input);
    switch (path) {
      case "chat.getChat":
        return box.record;
      case "vector.getAll":
        return box.collections;
      case "chat.setChat": {
        const { chatId, ...change } = input as { chatId: string } & Partial<Chat>;
        box.record = { ...(box.record ?? { id: chatId }), ...change };
        return box.record;
      }
      case "chat.createCustomChat":
        box.record = { id: (input as { id: string }).id };
        return box.record;
      default:
        return [];
    }
  });
});

afterEach(() => vi.useRealTimers());

describe("the chat settings form", () => {
  it("seeds from the record, keeps typing while the record is read again, and follows it after its save", async () => {
    renderPage();
    await screen.findByRole("checkbox", { name: "Contratti" });
    expect(nameField().value).toBe("Viaggio");
    expect(personalityField().value).toBe("Sii breve.");
    expect(card("Contratti").getAttribute("aria-checked")).toBe("true");
    expect(card("Manuali tecnici delle macchine").getAttribute("aria-checked")).toBe("false");
    expect(card(/^Standard/).getAttribute("aria-checked")).toBe("false");

    await userEvent.type(personalityField(), " Sempre.");
    await userEvent.click(card("Manuali tecnici delle macchine"));
    // A reply finishing elsewhere renames the chat: the read that follows leaves the typing alone.
    box.record = { ...box.record!, name: "Viaggio a Lisbona" };
    await readAgain();
    expect(nameField().value).toBe("Viaggio");
    expect(personalityField().value).toBe("Sii breve. Sempre.");

    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByRole("button", { name: "Saved!" });
    expect(screen.getByRole("button", { name: "Saved!" }).hasAttribute("disabled")).toBe(true);
    expect(sent("chat.createCustomChat")).toEqual([]);
    expect(sent("chat.setChat")).toEqual([
      { name: "Viaggio", color: 3, chatId: "c1", vectorId: ["v1", "v2"], personality: "Sii breve. Sempre." },
    ]);

    // Saved, the form follows the record again.
    box.record = { ...box.record, name: "Lisbona" };
    await readAgain();
    await waitFor(() => expect(nameField().value).toBe("Lisbona"));
    await screen.findByRole("button", { name: "Save" }, { timeout: 3000 });
  });

  it("empties the selection with Standard, and resets the name with the wand only for an existing chat", async () => {
    renderPage();
    await waitFor(() => expect(nameField().value).toBe("Viaggio"));
    await userEvent.click(card(/^Standard/));
    expect(card(/^Standard/).getAttribute("aria-checked")).toBe("true");
    expect(card("Contratti").getAttribute("aria-checked")).toBe("false");
    await userEvent.click(screen.getByRole("button", { name: "Reset the name to New Chat" }));
    expect(nameField().value).toBe("New Chat");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByRole("button", { name: "Saved!" });
    expect(sent("chat.setChat")).toMatchObject([{ name: "New Chat", vectorId: [] }]);
  });

  it("finds collections by name, description or id, ignoring case", async () => {
    renderPage();
    await screen.findByRole("checkbox", { name: "Contratti" });
    const search = screen.getByPlaceholderText("Cerca ..");
    for (const [text, shown] of [
      ["FORNITORI", ["Contratti"]],
      ["v2", ["Manuali tecnici delle macchine"]],
      ["nessuna", []],
    ] as const) {
      await userEvent.clear(search);
      await userEvent.type(search, text);
      const names = screen
        .getAllByRole("checkbox")
        .map((c) => c.getAttribute("aria-label"))
        .filter((n) => n !== null);
      expect(names).toEqual(shown);
    }
  });

  it("shows only the error line when the collections cannot be read", async () => {
    box.answers["vector.getAll"] = () => {
      throw Object.assign(new Error("Collezioni non disponibili"), { data: { code: "NOT_FOUND", httpStatus: 404 } });
    };
    renderPage();
    await screen.findByText("Error loading vectors: Collezioni non disponibili");
    expect(screen.queryByText("Chat settings")).toBeNull();
    expect(screen.getByRole("button", { name: "Riprova" })).toBeTruthy();
  });
});

describe("saving", () => {
  it("creates a chat never messaged, then stores its settings", async () => {
    box.record = null;
    renderPage();
    await waitFor(() => expect(nameField().value).toBe("New Chat"));
    await userEvent.type(personalityField(), "Sei un pirata.");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByRole("button", { name: "Saved!" });
    expect(sent("chat.createCustomChat")).toEqual([{ id: "c1" }]);
    expect(sent("chat.setChat")).toEqual([
      { name: "New Chat", color: 0, chatId: "c1", vectorId: [], personality: "Sei un pirata." },
    ]);
  });

  it("shows the box's message when the save is refused, and keeps the typing", async () => {
    box.answers["chat.setChat"] = () => {
      throw Object.assign(new Error("Il box è in manutenzione"), { data: { code: "BAD_REQUEST" } });
    };
    renderPage();
    await waitFor(() => expect(nameField().value).toBe("Viaggio"));
    await userEvent.clear(nameField());
    await userEvent.type(nameField(), "Ferie");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByText("Il box è in manutenzione");
    expect(screen.queryByRole("button", { name: "Saved!" })).toBeNull();
    expect(nameField().value).toBe("Ferie");
  });
});

describe("a new collection", () => {
  it("shows a temporary card that cannot be chosen, joins the chat and opens its page", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date(2025, 0, 5, 15, 7, 30));
    let answer!: (value: unknown) => void;
    box.answers["vector.add"] = () => new Promise((resolve) => (answer = resolve));
    renderPage();
    await screen.findByRole("checkbox", { name: "Contratti" });

    await userEvent.click(screen.getByRole("button", { name: "New vector db" }));
    const temporary = await screen.findByRole("checkbox", { name: "New Folder Jan 5, 03:07 PM" });
    expect(temporary.hasAttribute("disabled")).toBe(true);
    expect(screen.getByRole("button", { name: "New vector db" }).hasAttribute("disabled")).toBe(true);
    expect(sent("vector.add")).toEqual([
      {
        name: "New Folder Jan 5, 03:07 PM",
        desc: "A folder to store and search your documents",
        strategy: "DOCUMENT",
        resume: "NONE",
        embedding: "V3B",
        sst: true,
        intent: false,
      },
    ]);

    await act(async () => answer({ id: "v9", name: "New Folder Jan 5, 03:07 PM", desc: "" }));
    await waitFor(() => expect(where()).toBe("/dc/vector/v9"));
    expect(sent("chat.setChat")).toEqual([{ chatId: "c1", vectorId: ["v1", "v9"] }]);
  });

  it("for a chat without record only opens the collection page", async () => {
    box.record = null;
    box.answers["vector.add"] = () => ({ id: "v9", name: "Nuova" });
    renderPage();
    await screen.findByRole("checkbox", { name: "Contratti" });
    await userEvent.click(screen.getByRole("button", { name: "New vector db" }));
    await waitFor(() => expect(where()).toBe("/dc/vector/v9"));
    expect(sent("chat.setChat")).toEqual([]);
  });

  it.each([
    ["an answer without id", () => ({ name: "senza id" }), "Something went wrong"],
    [
      "a refusal",
      () => {
        throw Object.assign(new Error("quota"), { data: { code: "BAD_REQUEST" } });
      },
      "Failed to create folder",
    ],
  ])("after %s drops the temporary card and says so", async (_case, add, text) => {
    box.answers["vector.add"] = add;
    renderPage();
    await screen.findByRole("checkbox", { name: "Contratti" });
    await userEvent.click(screen.getByRole("button", { name: "New vector db" }));
    await screen.findByText(text);
    expect(screen.queryByRole("checkbox", { name: /^New Folder/ })).toBeNull();
    expect(where()).toBe("/inter/chat/c1/settings");
  });
});

describe("deleting", () => {
  it("asks first, naming the chat; cancelling sends nothing, confirming deletes and opens /inter", async () => {
    renderPage();
    await waitFor(() => expect(nameField().value).toBe("Viaggio"));
    await userEvent.click(screen.getByRole("button", { name: "DELETE" }));
    const dialog = await screen.findByRole("dialog", { name: "Delete this chat?" });
    expect(dialog.textContent).toContain("“Viaggio” and all its messages will be deleted permanently.");
    await userEvent.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(sent("chat.deleteChat")).toEqual([]);

    box.answers["chat.deleteChat"] = () => ({ id: "c1" });
    await userEvent.click(screen.getByRole("button", { name: "DELETE" }));
    await userEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete chat" }));
    await waitFor(() => expect(where()).toBe("/inter"));
    expect(sent("chat.deleteChat")).toEqual(["c1"]);
  });

  it("shows the box's message when the deletion is refused", async () => {
    box.answers["chat.deleteChat"] = () => {
      throw Object.assign(new Error("No chat c1"), { data: { code: "NOT_FOUND" } });
    };
    renderPage();
    await waitFor(() => expect(nameField().value).toBe("Viaggio"));
    await userEvent.click(screen.getByRole("button", { name: "DELETE" }));
    await userEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Delete chat" }));
    await screen.findByText("No chat c1");
    expect(where()).toBe("/inter/chat/c1/settings");
  });
});

describe("leaving with unsaved edits", () => {
  it.each([
    ["the back arrow", () => screen.getByRole("link", { name: "Back to the chat" }), "/inter/chat/c1"],
    ["See more", () => screen.getAllByRole("link", { name: "See more" })[0]!, "/dc/vector/v1"],
    ["the sidebar", () => screen.getByRole("link", { name: "Le mie interazioni" }), "/inter"],
  ])("through %s asks first; staying keeps the edits, discarding leaves", async (_way, link, target) => {
    renderPage();
    await waitFor(() => expect(nameField().value).toBe("Viaggio"));
    await userEvent.type(nameField(), " bis");
    await userEvent.click(link());
    const dialog = await screen.findByRole("dialog", { name: "Discard unsaved changes?" });
    await userEvent.click(within(dialog).getByRole("button", { name: "Stay" }));
    expect(where()).toBe("/inter/chat/c1/settings");
    expect(nameField().value).toBe("Viaggio bis");

    await userEvent.click(link());
    await userEvent.click(within(await screen.findByRole("dialog")).getByRole("button", { name: "Discard changes" }));
    await waitFor(() => expect(where()).toBe(target));
  });

  it("asks before making a new collection", async () => {
    box.answers["vector.add"] = () => ({ id: "v9", name: "Nuova" });
    renderPage();
    await screen.findByRole("checkbox", { name: "Contratti" });
    await userEvent.click(card("Manuali tecnici delle macchine"));
    await userEvent.click(screen.getByRole("button", { name: "New vector db" }));
    await userEvent.click(
      within(await screen.findByRole("dialog", { name: "Discard unsaved changes?" })).getByRole("button", {
        name: "Discard changes",
      }),
    );
    await waitFor(() => expect(where()).toBe("/dc/vector/v9"));
    // The discarded choice is not stored with the new collection.
    expect(sent("chat.setChat")).toEqual([{ chatId: "c1", vectorId: ["v1", "v9"] }]);
  });

  it("does not ask without edits, nor once the edits are saved", async () => {
    renderPage();
    await waitFor(() => expect(nameField().value).toBe("Viaggio"));
    await userEvent.type(nameField(), " bis");
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    await screen.findByRole("button", { name: "Saved!" });
    await userEvent.click(screen.getByRole("link", { name: "Back to the chat" }));
    expect(where()).toBe("/inter/chat/c1");
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
