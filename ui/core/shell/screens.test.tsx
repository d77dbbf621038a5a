import { render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { describe, expect, it } from "vitest";
import { SidebarProvider } from "@/components/sidebar";
import { Router } from "@/core/shell/Router";
import { provideScreens } from "@/core/shell/screens";

describe("screens provided by the application's entry", () => {
  it("take the place of the stand-in on their routes", async () => {
    provideScreens({ ChatWrapper: () => Promise.resolve({ default: () => <h1>Chat provided</h1> }) });
    for (const path of ["/", "/inter/chat/c1"]) {
      const { unmount } = render(
        <MemoryRouter initialEntries={[path]}>
          <SidebarProvider defaultOpen={false}>
            <Router />
          </SidebarProvider>
        </MemoryRouter>,
      );
      expect(await screen.findByRole("heading", { name: "Chat provided" })).toBeTruthy();
      unmount();
    }
    // A screen nobody provides keeps its stand-in.
    render(
      <MemoryRouter initialEntries={["/inter"]}>
        <SidebarProvider defaultOpen={false}>
          <Router />
        </SidebarProvider>
      </MemoryRouter>,
    );
    expect(await screen.findByRole("heading", { name: "Le mie interazioni" })).toBeTruthy();
  });
});
