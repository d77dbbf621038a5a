import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Route, Routes, useParams } from "react-router";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { SessionProvider } from "@/core/session/SessionProvider";
import { toast } from "@/core/shell/toast";
import { BOX, held, renderInContext, type BoxTable } from "../testing/context-harness";
import { PageDocTemplateCreate, TEXTS } from "./PageDocTemplateCreate";

// The progress connection: one fake socket per connection, driven by the test.
type Handler = (...args: unknown[]) => void;
interface FakeSocket {
  url: string;
  options: Record<string, unknown>;
  handlers: Map<string, Handler[]>;
  managerHandlers: Map<string, Handler[]>;
  disconnected: boolean;
  fire(event: string, ...args: unknown[]): void;
  fireManager(event: string): void;
}
const sockets: FakeSocket[] = [];
vi.mock("socket.io-client", () => ({
  io: (url: string, options: Record<string, unknown>) => {
    const handlers = new Map<string, Handler[]>();
    const managerHandlers = new Map<string, Handler[]>();
    const add = (map: Map<string, Handler[]>) => (event: string, h: Handler) => {
      map.set(event, [...(map.get(event) ?? []), h]);
    };
    const fake: FakeSocket = {
      url,
      options,
      handlers,
      managerHandlers,
      disconnected: false,
      fire: (event, ...args) => handlers.get(event)?.forEach((h) => h(...args)),
      fireManager: (event) => managerHandlers.get(event)?.forEach((h) => h()),
    };
    sockets.push(fake);
    return {
      on: add(handlers),
      emit: () => undefined,
      removeAllListeners: () => handlers.clear(),
      disconnect: () => {
        fake.disconnected = true;
      },
      io: { on: add(managerHandlers), off: () => managerHandlers.clear() },
    };
  },
}));

const template = {
  id: "t1",
  name: "Offerta commerciale",
  sectionGroups: [
    {
      id: "c2",
      name: "",
      top: false,
      time: 20,
      argumentation: [
        { id: "k2", name: "", time: "2025-01-02T00:00:00Z" },
        { id: "k1", name: "Pagamento a 60 giorni", time: "2025-01-01T00:00:00Z" },
      ],
      integration: [],
    },
    {
      id: "g",
      name: "Offer",
      top: true,
      time: 0,
      integration: [{ id: "q1", name: "Chi è il cliente?", time: "2025-01-01T00:00:00Z" }],
      argumentation: [],
    },
    { id: "c1", name: "Presentazione", top: false, time: 10, integration: [], argumentation: [] },
  ],
  DocumentTemplateOnVector: [
    {
      id: "slot1",
      static: false,
      Vector: { id: "v1", desc: [{ type: "p", children: [{ text: "Carica il " }, { text: "capitolato" }] }] },
    },
    { id: "fixed", static: true, Vector: { id: "v9", desc: "Sempre incluso" } },
  ],
};

function Editor() {
  return <h1>{`Editor ${useParams().id}`}</h1>;
}

interface FetchCall {
  url: string;
  body: unknown;
}
let fetchCalls: FetchCall[];
let answerFetch: (url: string) => Response | Promise<Response>;

beforeEach(() => {
  sockets.length = 0;
  localStorage.clear();
  fetchCalls = [];
  answerFetch = (url) =>
    url.endsWith("/api/ai/document-generation")
      ? Response.json({ taskId: "task-1" })
      : url.endsWith("/pdf")
        ? Response.json({ success: true })
        : new Response(null, { status: 200 });
  vi.stubGlobal(
    "fetch",
    vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
      const url = input instanceof Request ? input.url : input.toString();
      fetchCalls.push({ url, body: typeof init?.body === "string" ? JSON.parse(init.body) : init?.body });
      return answerFetch(url);
    }),
  );
});
afterEach(() => {
  act(() => void toast.dismiss());
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const useSignedIn = () => ({
  session: { user: { id: "u1" } } as never,
  status: "authenticated" as const,
  logOut: () => undefined,
});

function renderPage(table: BoxTable = {}) {
  return renderInContext(
    <BoxAddressProvider value={{ boxAddress: BOX, setBoxAddress: () => undefined }}>
      <SessionProvider useSession={useSignedIn}>
        <Routes>
          <Route path="/dc/documentemplate/:templateId/create/:generationId" element={<PageDocTemplateCreate />} />
          <Route path="/inter/editor/:id" element={<Editor />} />
        </Routes>
      </SessionProvider>
    </BoxAddressProvider>,
    {
      path: "/dc/documentemplate/t1/create/g1",
      table: {
        "chat.bson": "g1",
        "docTemplate.get": template,
        "docTemplateInvocation.getInvocation": null,
        "docTemplateInvocation.getInvocations": [],
        "docTemplateInvocation.upsetInvocation": { id: "g1" },
        "editor.getLast": [],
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

const sendButton = () => screen.getByRole<HTMLButtonElement>("button", { name: "Generate document" });
const progressText = () => document.querySelector('[data-slot="generation-progress"]')?.textContent ?? null;

describe("the generation page", () => {
  it("opens a new snapshot with the template's sections, slots and the name after the guidelines", async () => {
    const { client } = renderPage();
    await screen.findByText("Upload Documents");
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Document name" }).value).toBe("New Offer");
    expect(screen.getByText("Carica il capitolato")).toBeTruthy();
    expect(screen.queryByText("Sempre incluso")).toBeNull();
    expect(screen.getAllByLabelText("Choose a document")).toHaveLength(1);
    const titles = [...document.querySelectorAll('[data-slot="content-section"] [data-slot="card-title"]')].map(
      (t) => t.textContent,
    );
    expect(titles).toEqual(["1Presentazione", "2Section 2"]);
    expect(screen.getByText("1 questions")).toBeTruthy();
    expect(screen.getByText("2 arguments")).toBeTruthy();
    const points = [...document.querySelectorAll('[data-slot="arguments"] label')].map((l) => l.textContent);
    expect(points).toEqual(["1.Pagamento a 60 giorni", "2.AI Generated Argument"]);
    expect(screen.getByText("Content Sections")).toBeTruthy();
    expect(client.callsOf("chat.bson")[0]!.input).toBe("g1");
  });

  it("saves the inputs a second after the last change, with send inert during the save", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const save = held<unknown>();
    const { client } = renderPage({ "docTemplateInvocation.upsetInvocation": () => save.promise });
    fireEvent.change(await screen.findByPlaceholderText("Enter your response here..."), {
      target: { value: "Acme" },
    });
    fireEvent.click(screen.getByRole("checkbox", { name: /Pagamento/ }));
    await act(() => vi.advanceTimersByTimeAsync(900));
    expect(client.callsOf("docTemplateInvocation.upsetInvocation")).toHaveLength(0);
    await act(() => vi.advanceTimersByTimeAsync(200));
    await waitFor(() => expect(client.callsOf("docTemplateInvocation.upsetInvocation")).toHaveLength(1));
    expect(client.callsOf("docTemplateInvocation.upsetInvocation")[0]!.input).toEqual({
      name: "New Offer",
      docTemplateId: "t1",
      generationId: "g1",
      argument: [{ id: "k1", checked: true }],
      response: [{ id: "q1", response: "Acme" }],
    });
    expect(sendButton().disabled).toBe(true);
    await act(async () => save.resolve({ id: "g1" }));
    await waitFor(() => expect(sendButton().disabled).toBe(false));
  });

  it("keeps what was typed when the snapshot is read again after a save", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const stored = { id: "g1", name: "Offerta Acme", response: [{ id: "q1", response: "Acme" }], files: [] };
    let reads = 0;
    const { client } = renderPage({
      "docTemplateInvocation.getInvocation": () => ({ ...structuredClone(stored), updatedAt: ++reads }),
    });
    const field = await screen.findByPlaceholderText<HTMLTextAreaElement>("Enter your response here...");
    expect(field.value).toBe("Acme");
    fireEvent.change(field, { target: { value: "Acme Spa" } });
    await act(() => vi.advanceTimersByTimeAsync(1100));
    await waitFor(() => expect(client.callsOf("docTemplateInvocation.getInvocation").length).toBeGreaterThan(1));
    // The box still answers the older text: what was typed stays.
    await act(() => vi.advanceTimersByTimeAsync(50));
    expect(field.value).toBe("Acme Spa");
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Document name" }).value).toBe("Offerta Acme");
  });

  it.each([
    [
      "the save fails",
      { "docTemplateInvocation.upsetInvocation": () => Promise.reject(new Error("down")) },
      () => Response.json({ taskId: "x" }),
      TEXTS.saveFailed,
    ],
    ["the box refuses", {}, () => new Response("no", { status: 500 }), TEXTS.generationFailed],
    ["the box answers an error", {}, () => Response.json({ error: "No model" }), TEXTS.generationFailed],
  ])("ends a generation whose start fails (%s) with its toast, idle again", async (_what, table, answer, text) => {
    renderPage(table);
    await screen.findByText("Upload Documents");
    answerFetch = (url) => (url.endsWith("/api/ai/document-generation") ? answer() : new Response(null));
    fireEvent.click(sendButton());
    await waitFor(() => expect(toasts()).toContainEqual([text, "error"]));
    expect(progressText()).toBeNull();
    expect(sendButton().disabled).toBe(false);
    expect(sockets).toHaveLength(0);
  });

  it("follows its task to the editor, reading updates as text or object and ignoring other tasks", async () => {
    renderPage();
    fireEvent.change(await screen.findByPlaceholderText("Enter your response here..."), {
      target: { value: "Acme" },
    });
    fireEvent.click(sendButton());
    await waitFor(() => expect(toasts()).toContainEqual([TEXTS.startedToast, "success"]));
    expect(fetchCalls.find((c) => c.url === `${BOX}/api/ai/document-generation`)?.body).toEqual({
      id: "g1",
      userId: "u1",
    });
    expect(progressText()).toContain(TEXTS.started);
    const socket = sockets[0]!;
    expect(socket.url).toBe(BOX);
    expect(socket.options).toMatchObject({
      transports: ["polling", "websocket"],
      timeout: 10_000,
      reconnectionAttempts: 5,
      reconnectionDelay: 1000,
    });

    act(() => socket.fire("connect"));
    expect(progressText()).toContain(TEXTS.connected);
    act(() =>
      socket.fire(
        "task_update",
        JSON.stringify({
          task_id: "task-1",
          status: "section_generation_start",
          task_data: { message: "Writing", currentSection: 1, totalSections: 3, sectionName: "Presentazione" },
        }),
      ),
    );
    expect(progressText()).toContain("section_generation_start");
    expect(progressText()).toContain("Section 1 of 3");
    expect(progressText()).toContain("33%");
    expect(progressText()).toContain("Working on: Presentazione");
    act(() => socket.fire("task_update", JSON.stringify({ task_id: "other", status: "failed" })));
    act(() => socket.fire("task_update", "{broken"));
    expect(progressText()).toContain("Section 1 of 3");
    expect(sendButton().disabled).toBe(true);
    // The box may send an object rather than JSON text.
    act(() => socket.fire("task_update", { task_id: "task-1", status: "completed", task_data: { editorId: "e7" } }));
    await screen.findByRole("heading", { name: "Editor e7" });
    expect(toasts()).toContainEqual([TEXTS.completed, "success"]);
    expect(socket.disconnected).toBe(true);
    expect(localStorage.getItem("generation_task_g1")).toBeNull();
  });

  it.each([
    [
      "the task fails",
      (s: FakeSocket) => s.fire("task_update", JSON.stringify({ task_id: "task-1", status: "failed", error: "Boom" })),
      "Boom",
    ],
    [
      "the task fails without a reason",
      (s: FakeSocket) => s.fire("task_update", JSON.stringify({ task_id: "task-1", status: "failed" })),
      TEXTS.taskFailed,
    ],
    ["every reconnection fails", (s: FakeSocket) => s.fireManager("reconnect_failed"), TEXTS.connectionLost],
  ])("frees the page when %s", async (_what, end, text) => {
    renderPage();
    await screen.findByText("Upload Documents");
    fireEvent.click(sendButton());
    await waitFor(() => expect(sockets).toHaveLength(1));
    act(() => sockets[0]!.fire("connect_error"));
    expect(progressText()).toContain(TEXTS.retrying);
    act(() => end(sockets[0]!));
    await waitFor(() => expect(toasts()).toContainEqual([text, "error"]));
    expect(progressText()).toBeNull();
    expect(sendButton().disabled).toBe(false);
    expect(sockets[0]!.disconnected).toBe(true);
  });

  it("keeps send held while a save started mid-generation ends", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    const saves: ReturnType<typeof held<unknown>>[] = [];
    const { client } = renderPage({
      "docTemplateInvocation.upsetInvocation": () => {
        const next = held<unknown>();
        saves.push(next);
        return next.promise;
      },
    });
    await screen.findByText("Upload Documents");
    fireEvent.click(sendButton());
    await waitFor(() => expect(saves).toHaveLength(1));
    await act(async () => saves[0]!.resolve({ id: "g1" }));
    await waitFor(() => expect(sockets).toHaveLength(1));
    fireEvent.change(screen.getByPlaceholderText("Enter your response here..."), { target: { value: "Acme" } });
    await act(() => vi.advanceTimersByTimeAsync(1100));
    await waitFor(() => expect(client.callsOf("docTemplateInvocation.upsetInvocation")).toHaveLength(2));
    await act(async () => saves[1]!.resolve({ id: "g1" }));
    expect(sendButton().disabled).toBe(true);
  });

  it("reopened mid-generation, follows the same task", async () => {
    localStorage.setItem("generation_task_g1", JSON.stringify({ taskId: "task-9", at: Date.now() }));
    renderPage();
    await screen.findByText("Upload Documents");
    expect(sendButton().disabled).toBe(true);
    await waitFor(() => expect(sockets).toHaveLength(1));
    act(() =>
      sockets[0]!.fire(
        "task_update",
        JSON.stringify({ task_id: "task-9", status: "completed", task_data: { editorId: "e9" } }),
      ),
    );
    await screen.findByRole("heading", { name: "Editor e9" });
  });
});

describe("slot documents", () => {
  const withFile = (status: string | undefined) => ({
    "docTemplateInvocation.getInvocation": {
      id: "g1",
      name: "Offerta Acme",
      response: [{ id: "q1", response: "Acme" }],
      argumentation: [{ id: "k1", checked: true }],
      files: [{ id: "r1", fileRef: "slot1", fileId: "f1", vectorId: "v1", file: { name: "gara.pdf", status } }],
    },
  });

  it.each([
    [undefined, "gara.pdf", true, true],
    ["processing", "gara.pdf", true, true],
    ["DONE", "gara.pdf", false, false],
    ["complete", "gara.pdf", false, false],
    ["ERROR", "Error to upload file", false, false],
  ])("a document with status %s shows %s (spinner %s, send held %s)", async (status, shown, spinner, held_) => {
    renderPage(withFile(status));
    await screen.findByText(shown);
    expect(!!screen.queryByLabelText("Uploading")).toBe(spinner);
    expect(!!screen.queryByText(TEXTS.documentsPending)).toBe(held_);
    expect(sendButton().disabled).toBe(held_);
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Document name" }).value).toBe("Offerta Acme");
    expect(screen.getByPlaceholderText<HTMLTextAreaElement>("Enter your response here...").value).toBe("Acme");
    expect(screen.getByRole<HTMLInputElement>("checkbox", { name: /Pagamento/ }).checked).toBe(true);
  });

  it("attaches a document in six steps under a stored name that stays in its folder", async () => {
    const { client } = renderPage({
      "chat.bsonmutation": "f5",
      "docTemplateInvocation.createFile": { id: "r5" },
      "storage.generateV4UploadSignedUrl": { url: "http://store.test/put", method: "PUT" },
    });
    const file = new File(["%PDF"], "../gara.pdf", { type: "application/pdf" });
    fireEvent.change(await screen.findByLabelText("Choose a document"), { target: { files: [file] } });
    await waitFor(() => expect(fetchCalls.some((c) => c.url === `${BOX}/pdf`)).toBe(true));
    expect(client.callsOf("docTemplateInvocation.createFile")[0]!.input).toEqual({
      docTemplateId: "t1",
      name: "../gara.pdf",
      editorName: "New Offer",
      vectorId: "v1",
      fileId: "f5",
      status: "loading",
      invocationId: "g1",
      fileRef: "slot1",
    });
    expect(client.callsOf("storage.generateV4UploadSignedUrl")[0]!.input).toMatchObject({
      name: "v1-f5-__gara.pdf",
      path: "pdfs/",
    });
    expect(fetchCalls.find((c) => c.url === `${BOX}/pdf`)!.body).toEqual({
      vectorId: "v1",
      fileId: "f5",
      name: "__gara.pdf",
    });
    // The snapshot is read again so that the new record can be found for removal.
    await waitFor(() => expect(client.callsOf("docTemplateInvocation.getInvocation").length).toBeGreaterThan(1));
  });

  it("takes back the file record when the document cannot be stored", async () => {
    const { client } = renderPage({
      "chat.bsonmutation": "f5",
      "docTemplateInvocation.createFile": { id: "r5" },
      "docTemplateInvocation.deleteFile": { id: "r5" },
      "storage.generateV4UploadSignedUrl": { url: "http://store.test/put", method: "PUT" },
    });
    answerFetch = (url) => new Response(null, { status: url.startsWith("http://store.test") ? 500 : 200 });
    const file = new File(["%PDF"], "gara.pdf", { type: "application/pdf" });
    fireEvent.change(await screen.findByLabelText("Choose a document"), { target: { files: [file] } });
    await waitFor(() => expect(toasts()).toContainEqual([TEXTS.uploadFailed, "error"]));
    expect(client.callsOf("docTemplateInvocation.deleteFile")[0]!.input).toEqual({
      id: "r5",
      vectorId: "v1",
      fileId: "f5",
    });
    expect(fetchCalls.some((c) => c.url === `${BOX}/pdf`)).toBe(false);
    expect(screen.getByLabelText("Choose a document")).toBeTruthy();
  });

  it("removes a document, bringing it back when the box refuses", async () => {
    let refuse = true;
    const { client } = renderPage({
      ...withFile("DONE"),
      "docTemplateInvocation.deleteFile": () => (refuse ? Promise.reject(new Error("no")) : { id: "r1" }),
    });
    fireEvent.click(await screen.findByRole("button", { name: "Remove gara.pdf" }));
    await waitFor(() => expect(client.callsOf("docTemplateInvocation.deleteFile")).toHaveLength(1));
    expect(client.callsOf("docTemplateInvocation.deleteFile")[0]!.input).toEqual({
      id: "r1",
      vectorId: "v1",
      fileId: "f1",
    });
    await screen.findByRole("button", { name: "Remove gara.pdf" });
    refuse = false;
    fireEvent.click(screen.getByRole("button", { name: "Remove gara.pdf" }));
    await waitFor(() => expect(client.callsOf("docTemplateInvocation.deleteFile")).toHaveLength(2));
    expect(screen.queryByRole("button", { name: "Remove gara.pdf" })).toBeNull();
  });
});
