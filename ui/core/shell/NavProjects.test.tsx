import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { BrowserRouter } from "react-router";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { SidebarProvider } from "@/components/sidebar";
import { Toaster } from "@/components/sonner";
import { DELETE_UNDO_MS, NavProjects } from "@/core/shell/NavProjects";
import type { RecentEntry } from "@/core/shell/recent";
import { loadShellMenu } from "@/core/shell/ShellMenu";

const seam = vi.hoisted(() => ({
  prefetch: vi.fn<(id: string) => void>(),
  deletions: [] as { entry: RecentEntry; pathAtCall: string; settle: (ok: boolean) => void }[],
}));

vi.mock("@/core/shell/shellData", () => ({
  usePrefetchChat: () => seam.prefetch,
  useDeleteRecent: () => (entry: RecentEntry) =>
    new Promise<void>((resolve, reject) => {
      seam.deletions.push({
        entry,
        pathAtCall: window.location.pathname,
        settle: (ok) => (ok ? resolve() : reject(new Error("refused"))),
      });
    }),
}));

const entries: RecentEntry[] = [
  { id: "c1", type: "chat", name: "Budget", url: "/inter/chat/c1" },
  { id: "d1", type: "editor", name: "Relazione trimestrale sul personale", url: "/inter/editor/d1" },
];

function renderAt(path: string) {
  window.history.pushState({}, "", path);
  return render(
    <BrowserRouter>
      <SidebarProvider>
        <NavProjects projects={entries} />
        <Toaster />
      </SidebarProvider>
    </BrowserRouter>,
  );
}

const row = (id: string) => document.querySelector<HTMLElement>(`[data-entry-id="${id}"]`)!;
const actionOf = (id: string) => within(row(id)).getByRole("button");
/** Presses an entry's action button the way a mouse does (the menu opens on pointer down). */
const press = (id: string) => act(() => void fireEvent.pointerDown(actionOf(id), { button: 0, ctrlKey: false }));
/** Opens an entry's menu and chooses "Elimina". */
const choose = (id: string) => {
  press(id);
  act(() => void fireEvent.click(screen.getByRole("menuitem", { name: "Elimina" })));
};
const advance = (ms: number) => act(async () => void (await vi.advanceTimersByTimeAsync(ms)));

// The menus load on first use (ShellMenu.test.tsx); here they are in place from the start.
beforeAll(async () => {
  await loadShellMenu();
});
beforeEach(() => {
  vi.useFakeTimers();
  seam.prefetch.mockReset();
  seam.deletions = [];
});
afterEach(() => {
  vi.useRealTimers();
  window.history.pushState({}, "", "/");
});

describe("NavProjects", () => {
  it("links each entry to its route, highlights the open one and ends with More", () => {
    renderAt("/inter/chat/c1");
    const chat = screen.getByRole("link", { name: "Budget" });
    expect(chat.getAttribute("href")).toBe("/inter/chat/c1");
    expect(chat.getAttribute("data-active")).toBe("true");
    expect(within(row("d1")).getByRole("link").getAttribute("data-active")).toBe("false");
    expect(screen.getByRole("link", { name: "More" }).getAttribute("href")).toBe("/inter");
  });

  it("writes a long name twice so it can scroll, and a short one once", () => {
    renderAt("/");
    expect(within(row("d1")).getAllByText("Relazione trimestrale sul personale")).toHaveLength(2);
    expect(within(row("c1")).getAllByText("Budget")).toHaveLength(1);
  });

  it("prefetches a chat when pointed at, not a document", () => {
    renderAt("/");
    fireEvent.mouseEnter(within(row("c1")).getByRole("link"));
    fireEvent.mouseEnter(within(row("d1")).getByRole("link"));
    expect(seam.prefetch.mock.calls).toEqual([["c1"]]);
  });

  it.each([
    ["a pointer", (id: string) => press(id)],
    ["the keyboard", (id: string) => act(() => void fireEvent.keyDown(actionOf(id), { key: "ArrowDown" }))],
  ])("opening the menu with %s deletes nothing", async (_how, open) => {
    renderAt("/inter/chat/c1");
    open("c1");
    expect(screen.getByRole("menuitem", { name: "Elimina" })).toBeTruthy();
    await advance(60_000);
    expect(seam.deletions).toEqual([]);
    expect(window.location.pathname).toBe("/inter/chat/c1");
  });

  it.each([
    ["leaves the open entry for / before asking for its deletion", "c1", "/"],
    ["stays on the current screen when deleting another entry", "d1", "/inter/chat/c1"],
  ])("after the chance to undo, %s", async (_case, id, pathAtCall) => {
    renderAt("/inter/chat/c1");
    choose(id);
    await advance(DELETE_UNDO_MS - 1);
    expect(seam.deletions).toEqual([]);
    expect(window.location.pathname).toBe("/inter/chat/c1");
    await advance(1);
    expect(seam.deletions.map((d) => [d.entry.id, d.pathAtCall])).toEqual([[id, pathAtCall]]);
  });

  it("sends nothing when Annulla is pressed in time", async () => {
    renderAt("/inter/chat/c1");
    choose("c1");
    expect(row("c1").querySelector(".animate-spin")).not.toBeNull();
    await advance(1000);
    act(() => void fireEvent.click(screen.getByRole("button", { name: "Annulla" })));
    await advance(60_000);
    expect(seam.deletions).toEqual([]);
    expect(row("c1").querySelector(".animate-spin")).toBeNull();
    expect(window.location.pathname).toBe("/inter/chat/c1");
  });

  it("ignores another deletion while one is pending and shows the spinner until it ends", async () => {
    renderAt("/");
    choose("c1");
    expect(row("c1").querySelector(".animate-spin")).not.toBeNull();
    choose("d1");
    await advance(DELETE_UNDO_MS);
    expect(seam.deletions.map((d) => d.entry.id)).toEqual(["c1"]);

    await act(async () => seam.deletions[0]!.settle(false));
    expect(row("c1").querySelector(".animate-spin")).toBeNull();
    choose("d1");
    await advance(DELETE_UNDO_MS);
    expect(seam.deletions.map((d) => d.entry.id)).toEqual(["c1", "d1"]);
  });
});
