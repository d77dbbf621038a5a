import { render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, useLocation } from "react-router";
import { describe, expect, it } from "vitest";
import { SidebarProvider } from "@/components/sidebar";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { createFakeCallClient } from "@/core/api/testing/fake-call-client";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { ActiveGenerationProvider } from "@/core/generation/ActiveGenerationProvider";
import { SessionProvider } from "@/core/session/SessionProvider";
import { Router } from "@/core/shell/Router";

function Where() {
  const location = useLocation();
  return <output data-testid="path">{location.pathname}</output>;
}

const signedIn = { session: { user: { id: "u1" } }, status: "authenticated" as const, logOut: () => undefined };
const useSignedIn = () => signedIn;

/** What the chat screen at "/" reads: a fresh chat, not created yet. */
const answers: Record<string, unknown> = {
  "chat.bson": "fresh-1",
  "chat.getChat": null,
  "chat.getMessage": [],
  "user.getToolSettings": {},
};

function renderAt(path: string) {
  const client = createFakeCallClient((procedure) => answers[procedure]);
  return render(
    <MemoryRouter initialEntries={[path]}>
      <CallClientProvider boxAddress="http://box.test" createClient={() => client}>
        <SessionProvider useSession={useSignedIn}>
          <ActiveGenerationProvider>
            <BoxAddressProvider value={{ boxAddress: "http://box.test", setBoxAddress: () => undefined }}>
              <SidebarProvider defaultOpen={false}>
                <Router />
                <Where />
              </SidebarProvider>
            </BoxAddressProvider>
          </ActiveGenerationProvider>
        </SessionProvider>
      </CallClientProvider>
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
    ["/", "/", "Nuova chat"],
    ["/userpage", "/userpage", "Impostazioni"],
    ["/dc", "/dc", "I Miei Modelli"],
    ["/dc/documentemplate/t1/create/g1", "/dc/documentemplate/t1/create/g1", "Generazione documento"],
    ["/dc/plugin/p1", "/dc/plugin/p1", "Strumenti"],
    ["/dc/vector/v1/settings", "/dc/vector/v1/settings", "Vector DB Settings"],
    ["/inter/editor", "/inter/editor", "Nuovo documento"],
    ["/inter/editor/e1/settings", "/inter/editor/e1/settings", "Impostazioni documento"],
    // Unknown paths, at the top and inside the nested tables, are replaced by "/".
    ["/nowhere", "/", "Nuova chat"],
    ["/dc/vector", "/", "Nuova chat"],
    ["/inter/chat/c1/extra/more", "/", "Nuova chat"],
    ["/inter/chat/c1", "/inter/chat/c1", "Nuova chat"],
  ])("%s lands on %s with the screen %s", async (path, finalPath, title) => {
    renderAt(path);
    expect(await screen.findByRole("heading", { name: title })).toBeTruthy();
    await waitFor(() => expect(screen.getByTestId("path").textContent).toBe(finalPath));
  });
});
