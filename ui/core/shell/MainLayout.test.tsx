import { act, fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { MainLayout } from "@/core/shell/MainLayout";
import type { ShellSession } from "@/core/shell/shellData";

const seam = vi.hoisted(
  (): { session: ShellSession; chats: { id: string; name: string; createdAt: Date }[] | undefined } => ({
    session: { status: "loading", user: undefined },
    chats: undefined,
  }),
);

vi.mock("@/core/shell/shellData", () => ({
  useShellSession: () => seam.session,
  useRecentSources: () => ({ chats: seam.chats, documents: undefined }),
  usePrefetchChat: () => () => {},
  useDeleteRecent: () => () => Promise.resolve(),
  useStartNewChat: () => () => Promise.resolve(),
}));

function renderLayout() {
  return render(
    <MemoryRouter initialEntries={["/"]}>
      <BoxAddressProvider value={{ boxAddress: "", setBoxAddress: () => {} }}>
        <MainLayout signedOut={<p>sign-in screen</p>} updateNotice={<p>update notice</p>}>
          <p>the screen</p>
        </MainLayout>
      </BoxAddressProvider>
    </MemoryRouter>,
  );
}

const sidebarState = () => document.querySelector("[data-slot=sidebar][data-state]")?.getAttribute("data-state");

beforeEach(() => {
  seam.chats = undefined;
  document.cookie = "sidebar_state=; max-age=0; path=/";
});

describe("MainLayout", () => {
  it.each([
    ["loading", ["update notice"], ["the screen", "sign-in screen"]],
    ["unauthenticated", ["sign-in screen", "update notice"], ["the screen"]],
  ] as const)("while %s shows only what the session allows", (status, present, absent) => {
    seam.session = { status, user: undefined };
    renderLayout();
    for (const text of present) expect(screen.getByText(text)).toBeTruthy();
    for (const text of absent) expect(screen.queryByText(text)).toBeNull();
    if (status === "loading") expect(screen.getByAltText("logo")).toBeTruthy();
  });

  it("shows a signed-in user the sidebar beside the screen", () => {
    seam.session = { status: "authenticated", user: { id: "u1", name: "mario rossi", image: null } };
    seam.chats = [{ id: "c1", name: "Budget", createdAt: new Date() }];
    renderLayout();
    expect(screen.getByText("the screen")).toBeTruthy();
    for (const text of [
      "mario rossi",
      "Personal",
      "MA",
      "Crea interazione",
      "Dynamic",
      "CONTEXT",
      "Strumenti",
      "Ultime interazioni",
    ]) {
      expect(screen.getByText(text)).toBeTruthy();
    }
    expect(screen.getByRole("link", { name: "Budget" }).getAttribute("href")).toBe("/inter/chat/c1");
    expect(screen.getByRole("link", { name: "Impostazioni" }).getAttribute("href")).toBe("/userpage");
    expect(screen.getByRole("link", { name: /Strumenti/ }).getAttribute("href")).toBe("/dc/plugins");
    expect(screen.getByRole("link", { name: /Dynamic/ }).getAttribute("href")).toBe("/dc");
    expect(screen.getByText("Disconnected")).toBeTruthy();
  });

  it("starts collapsed, toggles on Ctrl+B and Cmd+B, and writes the state to the cookie", () => {
    seam.session = { status: "authenticated", user: { id: "u1", name: "Anna" } };
    renderLayout();
    expect(sidebarState()).toBe("collapsed");
    expect(document.cookie).not.toContain("sidebar_state");
    act(() => void fireEvent.keyDown(window, { key: "b", ctrlKey: true }));
    expect(sidebarState()).toBe("expanded");
    expect(document.cookie).toContain("sidebar_state=true");
    act(() => void fireEvent.keyDown(window, { key: "b", metaKey: true }));
    expect(sidebarState()).toBe("collapsed");
    expect(document.cookie).toContain("sidebar_state=false");
    act(() => void fireEvent.keyDown(window, { key: "b" }));
    expect(sidebarState()).toBe("collapsed");
  });
});
