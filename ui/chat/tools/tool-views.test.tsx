import { QueryClient } from "@tanstack/react-query";
import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { createFakeCallClient } from "@/core/api/testing/fake-call-client";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { ToolInvocationView, toolViews } from "../ToolInvocationView";
import type { ToolInvocation } from "../message";
import { advance, extractEditorId } from "./ArtifactMinimal";
import { TaskStatusStore } from "./artifact-status";
import { ToolChatContext } from "./common";
import { readGraphResult } from "./GraphAndPlugin";
import {
  chooseToolView,
  documentsHeader,
  getToolIcon,
  isMailTool,
  pluginDisplayName,
  scorePercent,
  sectionsCompleted,
  toolDisplayName,
} from "./tool-rules";
import { hourLabel, isDay } from "./Weather";

// The channel of the box, as the views see it: a test emits "task_update" by hand.
const channel = vi.hoisted(() => {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  return {
    handlers,
    emit(event: string, payload: unknown) {
      for (const h of handlers.get(event) ?? []) h(payload);
    },
  };
});
vi.mock("@/core/realtime/socket", () => ({
  getSocketUrl: (address: string) => address,
  getSocket: () => ({
    connected: true,
    on(event: string, h: (payload: unknown) => void) {
      if (!channel.handlers.has(event)) channel.handlers.set(event, new Set());
      channel.handlers.get(event)!.add(h);
    },
    off(event: string, h: (payload: unknown) => void) {
      channel.handlers.get(event)?.delete(h);
    },
  }),
}));

const BOX = "http://box.test";

function renderTool(invocation: Partial<ToolInvocation> & { toolName: string }, table: Record<string, unknown> = {}) {
  const answers: Record<string, unknown> = {
    "chat.getOg": { og: { site_name: "Esempio", url: "https://example.com/" } },
    "vector.get": { id: "v1", name: "Contratti" },
    "artifactState.get": null,
    "artifactState.markViewed": null,
    "editor.get": { id: "e1" },
    ...table,
  };
  const client = createFakeCallClient((path) => {
    if (!(path in answers)) throw new Error(`no answer for ${path}`);
    return structuredClone(answers[path]);
  });
  const cache = new QueryClient({ defaultOptions: { queries: { retry: false }, mutations: { retry: false } } });
  const toolInvocation: ToolInvocation = { state: "result", step: 0, toolCallId: "t1", ...invocation };
  const tree = (inv: ToolInvocation): ReactNode => (
    <MemoryRouter initialEntries={["/inter/chat/c1"]}>
      <CallClientProvider boxAddress={BOX} cache={cache} createClient={() => client}>
        <BoxAddressProvider value={{ boxAddress: BOX, setBoxAddress: () => undefined }}>
          <ToolChatContext.Provider value="c1">
            <Routes>
              <Route
                path="/inter/chat/:chatId"
                element={<ToolInvocationView toolInvocation={inv} isLoading={false} />}
              />
              <Route path="/inter/editor/:id" element={<p>Editor aperto</p>} />
            </Routes>
          </ToolChatContext.Provider>
        </BoxAddressProvider>
      </CallClientProvider>
    </MemoryRouter>
  );
  const result = render(tree(toolInvocation));
  return {
    ...result,
    client,
    rerenderWith: (inv: Partial<ToolInvocation>) => result.rerender(tree({ ...toolInvocation, ...inv })),
  };
}

describe("naming rules", () => {
  it.each([
    ["getWeather", "Weather", undefined],
    ["webSearch", "WebSearch", undefined],
    ["fetch", "Fetch", undefined],
    ["calculate", "Calculate", undefined],
    ["addAReasoningStep", "Reasoning", undefined],
    ["createArtifact", "ArtifactMinimal", undefined],
    ["documentSearch64ab12", "DocumentSearch", "64ab12"],
    ["knowledgeGraphSearch64ab12", "KnowledgeGraphSearch", "64ab12"],
    // The document search test comes before the plugin test, even with an underscore.
    ["documentSearch_x", "DocumentSearch", "_x"],
    ["archivio_cerca_pratiche", "MCPPlugin", undefined],
    ["posta_", "MCPPlugin", undefined],
    ["somethingElse", null, undefined],
  ])("%s gets %s", (name, kind, collectionId) => {
    const choice = chooseToolView(name);
    expect(choice?.kind ?? null).toBe(kind);
    expect(choice?.collectionId).toBe(collectionId);
  });

  it.each([
    ["archivio_cerca_pratiche", "cerca pratiche", false],
    ["posta_", "posta ", false],
    ["posta_send_email", "send email", true],
    ["gmail_Send", "Send", true],
    ["crm_email_lookup", "email lookup", true],
    ["weather_now", "now", false],
  ])("plugin %s is shown as %j (mail tool: %s)", (name, shown, mail) => {
    expect(pluginDisplayName(name)).toBe(shown);
    expect(isMailTool(name)).toBe(mail);
  });

  it.each([
    ["search_articles_v2", "Ricerca Articoli", "search"],
    ["webSearch", "Ricerca Web", "search"],
    ["web_search", "Ricerca Web", "search"],
    ["fetch_page", "Recupero Contenuti Web", "globe"],
    ["calculate", "Calcolo", "calculator"],
    ["deepReasoning", "Ragionamento", "brain"],
    ["universal_search", "Ricerca Universale", "search"],
    ["documentSearch", "Elaborazione Documento", "search"],
    ["analyzeData", "Analisi", "wrench"],
    ["processing_queue", "Processing_queue", "spinner"],
    ["translator", "Translator", "wrench"],
  ])("tool in use %s: %s, icon %s", (name, display, icon) => {
    expect(toolDisplayName(name)).toBe(display);
    expect(getToolIcon(name)).toBe(icon);
  });

  it("counts words as the language wants", () => {
    expect([0, 1, 2].map(documentsHeader)).toEqual([
      "Find 0 relevant documents",
      "Find 1 relevant document",
      "Find 2 relevant documents",
    ]);
    expect([1, 3].map(sectionsCompleted)).toEqual(["1 sezione completata", "3 sezioni completate"]);
  });

  it.each([
    [0.876, "88%"],
    [1, "100%"],
    [0.004, "0%"],
    [0, null],
    [undefined, null],
    ["0.5", null],
    [Number.NaN, null],
  ])("knowledge-graph score %s shows %s", (score, shown) => {
    expect(scorePercent(score)).toBe(shown);
  });

  it("reads weather times", () => {
    expect(["2025-01-15T00:00", "2025-01-15T07:00", "2025-01-15T12:00", "2025-01-15T19:00"].map(hourLabel)).toEqual([
      "12AM",
      "7AM",
      "12PM",
      "7PM",
    ]);
    // Bounds included, in either order.
    expect(isDay("2025-01-15T07:45", "2025-01-15T07:45", "2025-01-15T16:50")).toBe(true);
    expect(isDay("2025-01-15T12:00", "2025-01-15T16:50", "2025-01-15T07:45")).toBe(true);
    expect(isDay("2025-01-15T19:00", "2025-01-15T07:45", "2025-01-15T16:50")).toBe(false);
  });
});

const weather = (time: string) => ({
  current: { time, temperature_2m: 4.2 },
  current_units: { temperature_2m: "°C" },
  hourly: {
    time: Array.from({ length: 24 }, (_, h) => `2025-01-15T${String(h).padStart(2, "0")}:00`),
    temperature_2m: Array.from({ length: 24 }, (_, h) => 1 + h / 4),
  },
  hourly_units: { temperature_2m: "°C" },
  daily: { sunrise: ["2025-01-15T07:45"], sunset: ["2025-01-15T16:50"] },
});

describe("weather", () => {
  it("after sunset shows the night colours; by day the light ones", () => {
    renderTool({ toolName: "getWeather", result: weather("2025-01-15T19:00") });
    const card = document.querySelector('[data-slot="tool-weather"]')!;
    expect(card.getAttribute("data-daytime")).toBe("night");
    expect(card.className).toContain("bg-indigo-900");
    expect(card.textContent).toContain("5°C");
    expect(card.textContent).toContain("H:7° L:1°");
    const hours = [...document.querySelectorAll('[data-slot="weather-hour"]')].map((h) => h.textContent);
    // The window of the tests is 1024 pixels wide: 6 hours from 7PM.
    expect(hours).toEqual(["7PM6°C", "8PM6°C", "9PM7°C", "10PM7°C", "11PM7°C"].slice(0, hours.length));
    expect(hours).toHaveLength(5); // only 5 hours are left in the day's list
  });

  it("shows 5 hours on a narrow window, 6 again when it widens", () => {
    renderTool({ toolName: "getWeather", result: weather("2025-01-15T09:00") });
    expect(document.querySelector('[data-slot="tool-weather"]')!.getAttribute("data-daytime")).toBe("day");
    const count = () => document.querySelectorAll('[data-slot="weather-hour"]').length;
    expect(count()).toBe(6);
    act(() => {
      window.innerWidth = 500;
      window.dispatchEvent(new Event("resize"));
    });
    expect(count()).toBe(5);
    act(() => {
      window.innerWidth = 1024;
      window.dispatchEvent(new Event("resize"));
    });
    expect(count()).toBe(6);
  });
});

describe("views with results they cannot read", () => {
  const huge = "x".repeat(1_000_000);
  const badResults: [string, unknown][] = [
    ["null", null],
    ["a number", 42],
    ["a boolean", true],
    ["text that is not JSON", "{not json"],
    ["a huge text", huge],
    ["a list", [1, "two", null]],
    ["wrong member types", { current: "now", citation: 5, entities: "many", success: "yes", error: { code: 1 } }],
    [
      "JSON text of wrong types",
      JSON.stringify({
        entities: [null, 5, { name: 7, score: "high" }],
        relationships: {},
        text_chunks: [{ text: 12 }],
      }),
    ],
    ["a list of wrong urls", JSON.stringify([{ url: 5 }, null, { url: "javascript:alert(1)" }])],
  ];
  const tools = [
    "getWeather",
    "webSearch",
    "fetch",
    "calculate",
    "addAReasoningStep",
    "createArtifact",
    "documentSearchv1",
    "knowledgeGraphSearchv1",
    "archivio_cerca_pratiche",
    "posta_send_email",
    "unknownTool",
  ];
  const cases = tools.flatMap((tool) => badResults.map(([label, result]) => [tool, label, result] as const));

  it.each(cases)("%s with %s renders a readable view", async (toolName, _label, result) => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(console, "log").mockImplementation(() => undefined);
    const { container } = renderTool({
      toolName,
      args: result,
      result: result,
    });
    await act(async () => undefined);
    const text = container.textContent ?? "";
    expect(text.trim()).not.toBe("");
    expect(text.length).toBeLessThan(60_000);
    // Handled by the view itself, not by the boundary.
    expect(container.querySelector('[data-slot="tool-view-failed"]')).toBeNull();
    expect(container.querySelector('a[href^="javascript"]')).toBeNull();
    error.mockRestore();
  });

  it.each(tools)("%s shows its progress while the arguments stream in", (toolName) => {
    const { container } = renderTool({ toolName, state: "partial-call", args: { expression: "12*", to: 5 } });
    expect(container.textContent?.trim()).not.toBe("");
  });

  it("a view that throws shows a line naming the tool, not the error page", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    toolViews.throwing = () => {
      throw new Error("broken");
    };
    try {
      const { container } = renderTool({ toolName: "throwing" });
      expect(container.querySelector('[data-slot="tool-view-failed"]')?.textContent).toContain("throwing");
    } finally {
      delete toolViews.throwing;
    }
  });
});

describe("views with their results", () => {
  it("document search: the header counts documents, a citation becomes a box link", async () => {
    renderTool({ toolName: "documentSearchv1", result: JSON.stringify({ citation: ["/files/a.pdf"] }) });
    expect(await screen.findByText("Ricerca nei documenti - Contratti")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: /Find 1 relevant document$/ }));
    expect(screen.getByRole("link").getAttribute("href")).toBe(`${BOX}/files/a.pdf`);
  });

  it("web search: the header always says page, each result previews its site", async () => {
    renderTool({
      toolName: "webSearch",
      result: JSON.stringify([{ url: "https://a.test/x" }, { url: "https://b.test" }]),
    });
    fireEvent.click(screen.getByRole("button", { name: "Find 2 relevant page" }));
    await waitFor(() => expect(screen.getAllByText("Esempio")).toHaveLength(2));
    expect(screen.getAllByRole("link").map((a) => a.getAttribute("target"))).toEqual(["_blank", "_blank"]);
  });

  it("knowledge graph: header, entity percent and missing score", async () => {
    const result = JSON.stringify({
      entities: [
        { name: "Anna", type: "Person", description: "d".repeat(120), score: 0.876 },
        { name: "Roma", type: "city" },
      ],
      relationships: [{ source: "Anna", type: "VIVE_A", target: "Roma" }],
      text_chunks: [{ text: "Anna vive a Roma." }],
    });
    expect(readGraphResult(" " + result)?.entities).toHaveLength(2);
    renderTool({ toolName: "knowledgeGraphSearchv1", result });
    expect(await screen.findByText("Knowledge Graph Search - Contratti")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Trovati 2 entità, 1 relazioni, 1 testi" }));
    const [anna, roma] = document.querySelectorAll('[data-slot="graph-entity"]');
    expect(anna!.textContent).toContain("88%");
    expect(anna!.textContent).toContain(`Person • ${"d".repeat(100)}...`);
    expect(roma!.textContent).not.toContain("%");
    expect(roma!.querySelector("[data-icon]")?.getAttribute("data-icon")).toBe("hash");
  });

  it("mail tool asking for confirmation shows the card with its buttons", () => {
    renderTool({
      toolName: "posta_send_email",
      args: { to: "anna@example.com", subject: "Ciao" },
      result: { type: "confirmation_required", message: "Confermi?" },
    });
    for (const text of [
      "Send Email",
      "MCP",
      "Email confirmation required",
      "To: anna@example.com",
      "Subject: Ciao",
      "Confermi?",
    ])
      expect(screen.getByText(text)).toBeTruthy();
    expect(screen.getByRole("button", { name: "Confirm & Send" })).toBeTruthy();
    expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
  });

  it("plugin tool: parameters panel and result on demand", () => {
    renderTool({ toolName: "archivio_cerca_pratiche", args: { query: "x" }, result: JSON.stringify({ total: 2 }) });
    expect(screen.getByText("cerca pratiche")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "Parameters" }));
    expect(document.querySelector('[data-slot="mcp-parameters"]')?.textContent).toContain('"query": "x"');
    fireEvent.click(screen.getByRole("button", { name: "Show result" }));
    expect(screen.getByText(/"total": 2/)).toBeTruthy();
  });
});

describe("document generation", () => {
  const record = (status: string, data: Record<string, unknown>, message = "") => ({
    status: status === "completed" ? ("completed" as const) : ("processing" as const),
    wsStatus: status,
    message,
    task_data: data,
    timestamp: 0,
  });

  it("folds the box's steps into the progress", () => {
    let p = { complete: false, completedSections: [] as string[] };
    const steps = [
      record("section_generation_start", { sectionName: "Intro" }),
      record("tool_call_start", { sectionName: "Intro" }, "AI sta usando: documentSearch"),
    ];
    for (const r of steps) p = advance(p, r);
    expect(p).toMatchObject({
      currentSection: "Intro",
      currentTool: { name: "documentSearch", displayName: "Elaborazione Documento", icon: "search" },
    });
    p = advance(p, record("tool_call_complete", { toolName: "documentSearch" }));
    expect(p).toMatchObject({ currentTool: undefined });
    p = advance(p, record("section_complete", { sectionName: "Intro" }));
    p = advance(p, record("section_complete", { sectionName: "Intro" }));
    expect(p).toMatchObject({ completedSections: ["Intro"], currentSection: undefined });
    // Only an editor address in the message still gives the editor.
    p = advance(p, record("completed", {}, "Document generated: /inter/editor/6784a1f0-beef"));
    expect(p).toMatchObject({ complete: true, editorId: "6784a1f0-beef" });
    expect(extractEditorId({ message: "", task_data: { editorUrl: "/inter/editor/abc123" } })).toBe("abc123");
    expect(advance(p, record("completed", {}, "done")).editorId).toBe("6784a1f0-beef");
  });

  it("keeps the store's records by client id and invocation id; unreadable payloads are ignored", () => {
    const store = new TaskStatusStore();
    store.apply("{nope");
    store.apply({ status: "processing" });
    store.apply(
      JSON.stringify({
        task_id: "t1",
        client_id: "c1",
        status: "processing",
        task_data: { invocation_id: "i1", message: "m" },
      }),
    );
    expect(store.get("c1")?.message).toBe("m");
    expect(store.get("i1")?.message).toBe("m");
    expect(store.get("t1")?.message).toBe("m");
  });

  describe("live", () => {
    beforeEach(() => vi.useFakeTimers({ shouldAdvanceTime: true }));
    afterEach(() => vi.useRealTimers());

    it("follows the channel every 500 ms and ends with the editor button, which opens the document", async () => {
      const result = {
        success: true,
        documentTitle: "Relazione",
        invocationId: "inv1",
        clientId: "cl1",
        taskId: "t1",
        error: null,
      };
      const { client } = renderTool({ toolName: "createArtifact", result });
      await act(async () => undefined);
      expect(screen.getByText("Relazione")).toBeTruthy();
      expect(screen.getByText("Generazione documento in corso...")).toBeTruthy();
      const send = (status: string, data: Record<string, unknown>, message = "") =>
        act(async () => {
          channel.emit(
            "task_update",
            JSON.stringify({
              task_id: "t1",
              client_id: "cl1",
              status,
              message,
              task_data: { invocation_id: "inv1", message, ...data },
            }),
          );
          await vi.advanceTimersByTimeAsync(500);
        });
      await send("section_generation_start", { sectionName: "Introduzione" });
      expect(screen.getByText("Generando: Introduzione")).toBeTruthy();
      await send("section_complete", { sectionName: "Introduzione" });
      expect(screen.getByText("1 sezione completata")).toBeTruthy();
      await send("tool_call_start", { toolName: "webSearch" });
      expect(screen.getByText("Ricerca Web in corso...")).toBeTruthy();
      await send("completed", {
        editorUrl: "/inter/editor/abc123",
        stats: { sectionsGenerated: [{ name: "A" }, { name: "B" }] },
      });
      expect(screen.getByText("2 sezioni completate")).toBeTruthy();
      const button = screen.getByRole("link", { name: "Apri documento nell'editor" });
      expect(button.getAttribute("href")).toBe("/inter/editor/abc123");
      fireEvent.click(button);
      await act(async () => {
        await vi.advanceTimersByTimeAsync(150);
      });
      expect(screen.getByText("Editor aperto")).toBeTruthy();
      expect(client.callsOf("artifactState.markViewed").map((c) => c.input)).toEqual([
        { chatId: "c1", invocationId: "inv1", clientId: "cl1" },
      ]);
    });
  });
});
