import { render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { describe, expect, it } from "vitest";
import { SidebarProvider } from "@/components/sidebar";
import { Router } from "@/core/shell/Router";

function Where() {
  const location = useLocation();
  return <output data-testid="path">{location.pathname}</output>;
}

function renderAt(path: string) {
  return render(
    <MemoryRouter initialEntries={[path]}>
      <SidebarProvider defaultOpen={false}>
        <Router />
        <Where />
      </SidebarProvider>
    </MemoryRouter>,
  );
}

describe("Router", () => {
  it("shows the path's placeholder until the screen has loaded", async () => {
    const { container } = renderAt("/inter/chat/c1/settings");
    expect(container.querySelector("[data-skeleton]")?.getAttribute("data-skeleton")).toBe("ChatSettingsSkeleton");
    expect(await screen.findByRole("heading", { name: "Chat settings" })).toBeTruthy();
    expect(container.querySelector("[data-skeleton]")).toBeNull();
  });

  it.each([
    ["/", "/", "Chat"],
    ["/userpage", "/userpage", "Impostazioni"],
    ["/dc", "/dc", "I Miei Modelli"],
    ["/dc/documentemplate/t1/create/g1", "/dc/documentemplate/t1/create/g1", "Generazione documento"],
    ["/dc/plugin/p1", "/dc/plugin/p1", "Strumenti"],
    ["/dc/vector/v1/settings", "/dc/vector/v1/settings", "Vector DB Settings"],
    ["/inter/editor", "/inter/editor", "Nuovo documento"],
    ["/inter/editor/e1/settings", "/inter/editor/e1/settings", "Impostazioni documento"],
    // Unknown paths, at the top and inside the nested tables, are replaced by "/".
    ["/nowhere", "/", "Chat"],
    ["/dc/vector", "/", "Chat"],
    ["/inter/chat/c1/extra/more", "/", "Chat"],
  ])("%s lands on %s with the screen %s", async (path, finalPath, title) => {
    renderAt(path);
    expect(await screen.findByRole("heading", { name: title })).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("path").textContent).toBe(finalPath));
  });
});
