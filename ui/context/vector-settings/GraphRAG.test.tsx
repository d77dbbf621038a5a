import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { held, renderInContext, type BoxTable } from "../testing/context-harness";
import { GraphRAGCard } from "./GraphRAGCard";

// The box's channel, scripted: the test sends the task updates.
class FakeSocket {
  private handlers = new Map<string, Set<(payload: unknown) => void>>();
  on(event: string, fn: (payload: unknown) => void) {
    if (!this.handlers.has(event)) this.handlers.set(event, new Set());
    this.handlers.get(event)!.add(fn);
    return this;
  }
  off(event: string, fn: (payload: unknown) => void) {
    this.handlers.get(event)?.delete(fn);
    return this;
  }
  fire(event: string, payload: unknown) {
    for (const fn of [...(this.handlers.get(event) ?? [])]) fn(payload);
  }
}

const sockets = vi.hoisted((): { current: unknown } => ({ current: null }));
vi.mock("@/core/realtime/socket", async (importOriginal) => ({
  ...(await importOriginal<typeof import("@/core/realtime/socket")>()),
  getSocket: () => sockets.current,
}));

let socket: FakeSocket;
beforeEach(() => {
  socket = new FakeSocket();
  sockets.current = socket;
});
afterEach(() => vi.useRealTimers());

const entities = Array.from({ length: 12 }, (_, i) => ({
  name: `Entità ${i + 1}`,
  type: ["person", "organization", "location", "event"][i % 4],
  mentions: 30 - i,
}));
const summary = {
  summary: {
    summary_text:
      "## Fornitori\n\nLa raccolta parla di **Mario Rossi**.\n\n<img src=x onerror=alert(1)> [uno](javascript:alert(1)) [due](https://example.com)",
    top_entities: entities,
    stats: { entity_type_counts: { person: 4, organization: 3 }, relationship_count: 17 },
    generated_at: new Date("2025-03-04T10:00:00Z"),
  },
};

function renderCard(table: BoxTable) {
  return renderInContext(
    <BoxAddressProvider value={{ boxAddress: "http://box.test", setBoxAddress: () => {} }}>
      <GraphRAGCard collectionId="v1" />
    </BoxAddressProvider>,
    { table },
  );
}

function summaryUpdate(status: string, progress: number, message: string) {
  return {
    task_id: "t9",
    status,
    client_id: "v1",
    task_data: { client_id: "v1", collection_id: "v1", progress, message },
  };
}

describe("the knowledge-graph card", () => {
  it("shows placeholders while loading, then nothing while an analysis runs", async () => {
    const status = held<unknown>();
    renderCard({ "vector.getGraphRAGStatus": () => status.promise });
    expect(document.querySelector('[data-slot="graph-card-placeholder"]')).not.toBeNull();
    expect(document.querySelectorAll('[data-slot="graph-tiles-placeholder"] [data-slot="skeleton"]')).toHaveLength(4);
    await act(async () => status.resolve({ status: "processing" }));
    await waitFor(() => expect(document.querySelector('[data-slot="graph-card-placeholder"]')).toBeNull());
    expect(screen.queryByText("Graph Analysis")).toBeNull();
  });

  it("shows the counts of a result, and its panel with the summary, the first 8 entities and the date", async () => {
    const user = userEvent.setup();
    const { client } = renderCard({
      "vector.getGraphRAGStatus": { status: "completed" },
      "vector.getGraphRAGSummary": summary,
      "vector.startGraphRAGAnalysis": { status: "pending", started: true },
    });
    const card = within(await screen.findByRole("region", { name: "Graph Analysis" }));
    await card.findByText("Relations");
    expect([...document.querySelectorAll('[data-slot="graph-tiles"] dd')].map((d) => d.textContent)).toEqual([
      "4",
      "3",
      "0",
      "17",
    ]);
    await user.click(card.getByRole("button", { name: "View Details" }));

    expect(await screen.findByRole("heading", { name: "Analysis Details (Graph Analysis)" })).toBeTruthy();
    const text = document.querySelector('[data-slot="graph-summary-text"]')!;
    expect(within(text as HTMLElement).getByText("Mario Rossi").tagName).toBe("STRONG");
    // Raw HTML stays text; only http(s) and mailto links keep their address.
    expect(text.querySelector("img")).toBeNull();
    expect(text.textContent).toContain("<img src=x onerror=alert(1)>");
    expect([...text.querySelectorAll("a")].map((a) => a.getAttribute("href"))).toEqual(["https://example.com"]);
    const listed = [...document.querySelectorAll('[data-slot="top-entities"] li')].map((li) => li.textContent);
    expect(listed).toHaveLength(8);
    expect(listed[0]).toBe("Entità 1(person)30");
    expect(listed[3]).toBe("Entità 4(event)27");
    expect(screen.getByText(`Completed ${new Date("2025-03-04T10:00:00Z").toLocaleDateString()}`)).toBeTruthy();

    await user.click(screen.getByRole("button", { name: "Re-analyze" }));
    await waitFor(() =>
      expect(client.callsOf("vector.startGraphRAGAnalysis").map((c) => c.input)).toEqual([
        { collectionId: "v1", forceReprocess: true },
      ]),
    );
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(await screen.findByRole("button", { name: "View Details" })).toBeTruthy();
  });

  it('"Analyze" opens the panel at once, loading until the status changes', async () => {
    const user = userEvent.setup();
    const started = held<unknown>();
    const { client } = renderCard({
      "vector.getGraphRAGStatus": { status: "none" },
      "vector.startGraphRAGAnalysis": () => started.promise,
    });
    expect(await screen.findByText("Discover entities, relationships, and insights from your documents")).toBeTruthy();
    expect(screen.getByText('Click "Analyze" to begin')).toBeTruthy();
    await user.click(screen.getByRole("button", { name: "Analyze" }));
    expect(await screen.findByRole("heading", { name: "Start Analysis" })).toBeTruthy();
    expect(screen.getByText("Loading analysis...")).toBeTruthy();
    expect(client.callsOf("vector.startGraphRAGAnalysis")[0]!.input).toEqual({
      collectionId: "v1",
      forceReprocess: false,
    });
    await act(async () => started.resolve({ status: "pending", started: true }));
  });

  it("shows a start failure of the card in the panel it opened", async () => {
    const user = userEvent.setup();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    renderCard({
      "vector.getGraphRAGStatus": { status: "none" },
      "vector.startGraphRAGAnalysis": () => {
        throw new Error("Nothing to analyse yet: the collection has no processed files");
      },
    });
    await user.click(await screen.findByRole("button", { name: "Analyze" }));
    expect((await screen.findByRole("alert")).textContent).toBe(
      "Failed to start analysis: Nothing to analyse yet: the collection has no processed files",
    );
    await user.click(screen.getByRole("button", { name: "Close" }));
    expect(await screen.findByRole("button", { name: "Analyze" })).toBeTruthy();
  });

  it("shows the live summary progress and reads the result again when it completes", async () => {
    const user = userEvent.setup();
    let status = "none";
    const { client } = renderCard({
      "vector.getGraphRAGStatus": () => ({ status }),
      "vector.getGraphRAGSummary": summary,
      "vector.startGraphRAGAnalysis": () => {
        status = "processing";
        return { status: "pending", started: true };
      },
    });
    await user.click(await screen.findByRole("button", { name: "Analyze" }));
    await act(async () =>
      socket.fire("task_update", summaryUpdate("summary_progress", 41, "Generating summary (41%)")),
    );
    expect(await screen.findByText("Generating summary (41%)")).toBeTruthy();
    expect(screen.queryByText("Loading analysis...")).toBeNull();
    status = "completed";
    const reads = client.callsOf("vector.getGraphRAGStatus").length;
    await act(async () => socket.fire("task_update", summaryUpdate("summary_completed", 100, "Summary completed")));
    expect(await screen.findByRole("heading", { name: "Analysis Details (Graph Analysis)" })).toBeTruthy();
    expect(client.callsOf("vector.getGraphRAGStatus").length).toBeGreaterThan(reads);
    // The progress box goes 3 s after the end.
    await waitFor(() => expect(document.querySelector('[data-slot="graph-progress"]')).toBeNull(), { timeout: 4500 });
  });

  it("shows the load error of the summary in the panel", async () => {
    const user = userEvent.setup();
    renderCard({
      "vector.getGraphRAGStatus": { status: "completed" },
      "vector.getGraphRAGSummary": () => {
        throw new Error("The summary cannot be read");
      },
      "vector.startGraphRAGAnalysis": () => held<unknown>().promise,
    });
    await user.click(await screen.findByRole("button", { name: "Analyze" }));
    expect((await screen.findByRole("alert")).textContent).toBe("The summary cannot be read");
  });
});
