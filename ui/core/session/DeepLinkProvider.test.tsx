import { act, render, screen, waitFor } from "@testing-library/react";
import { useEffect } from "react";
import { afterEach, beforeEach, describe, expect, it, vi, type MockInstance } from "vitest";
import { DeepLinkProvider, forgetInitialLink, useDeepLink } from "./DeepLinkProvider";
import { installScriptedHost, type ScriptedHost } from "./testing/scripted-host";

const TOKEN = "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJ1MSJ9.c2lnbmF0dXJl";
const LINK = `orvanta://auth?token=${TOKEN}`;

function TokenView() {
  const { token } = useDeepLink();
  return <output aria-label="token">{token ?? "none"}</output>;
}

function renderProvider() {
  return render(
    <DeepLinkProvider>
      <TokenView />
    </DeepLinkProvider>,
  );
}

const shownToken = () => screen.getByLabelText("token").textContent;

let host: ScriptedHost | undefined;
let consoleSpies: MockInstance[];

function consoleText(): string {
  return consoleSpies.flatMap((spy) => spy.mock.calls.flat().map(String)).join("\n");
}

beforeEach(() => {
  forgetInitialLink();
  sessionStorage.clear();
  consoleSpies = (["error", "warn", "log", "info", "debug"] as const).map((level) =>
    vi.spyOn(console, level).mockImplementation(() => undefined),
  );
});

afterEach(() => {
  const text = consoleText();
  consoleSpies.forEach((spy) => spy.mockRestore());
  host?.uninstall();
  host = undefined;
  // No console line ever carries the token or a link's query.
  expect(text).not.toContain(TOKEN);
  expect(text).not.toContain("token=");
});

async function listening(scripted: ScriptedHost) {
  await waitFor(() => {
    expect(scripted.listenerCount("deep-link")).toBe(1);
    expect(scripted.listenerCount("deep-link-new-url")).toBe(1);
  });
}

describe("the stored token", () => {
  it("is the text between the double quotes of its stored form, which storage keeps", async () => {
    localStorage.setItem("jwt", JSON.stringify(TOKEN));
    renderProvider();
    expect(shownToken()).toBe(TOKEN);
    await waitFor(() => expect(localStorage.getItem("jwt")).toBe(`"${TOKEN}"`));
  });

  it.each([
    ["a bare text", TOKEN],
    ["an empty literal", '""'],
    ["nothing", null],
  ])("is no token when storage holds %s", (_case, stored) => {
    if (stored !== null) localStorage.setItem("jwt", stored);
    renderProvider();
    expect(shownToken()).toBe("none");
  });

  it("is dropped when another window signs out, and not taken up when another window signs in", async () => {
    localStorage.setItem("jwt", JSON.stringify(TOKEN));
    renderProvider();
    expect(shownToken()).toBe(TOKEN);

    // Another window's sign-out: storage changes there, this window hears a storage event.
    localStorage.removeItem("jwt");
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "jwt", oldValue: JSON.stringify(TOKEN) })));
    expect(shownToken()).toBe("none");

    // Another window's sign-in changes nothing here: no account is switched without this window.
    localStorage.setItem("jwt", JSON.stringify("other-token"));
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "jwt", newValue: '"other-token"' })));
    expect(shownToken()).toBe("none");
  });

  it("keeps its token when another window changes other keys", () => {
    localStorage.setItem("jwt", JSON.stringify(TOKEN));
    renderProvider();
    localStorage.removeItem("jwt");
    act(() => void window.dispatchEvent(new StorageEvent("storage", { key: "boxAddress", newValue: "http://x" })));
    expect(shownToken()).toBe(TOKEN);
  });

  it("does nothing outside a provider", () => {
    let state: ReturnType<typeof useDeepLink> | undefined;
    function Reader() {
      state = useDeepLink();
      return null;
    }
    render(<Reader />);
    state?.setToken("ignored");
    expect(state?.token).toBeNull();
    expect(localStorage.getItem("jwt")).toBeNull();
  });
});

describe("links from the host", () => {
  it("stores the token of a deep-link event", async () => {
    host = installScriptedHost({ get_initial_deep_link: () => null });
    renderProvider();
    await listening(host);
    act(() => host!.emit("deep-link", LINK));
    expect(shownToken()).toBe(TOKEN);
    expect(localStorage.getItem("jwt")).toBe(JSON.stringify(TOKEN));
  });

  it("handles the first link of a deep-link-new-url event", async () => {
    host = installScriptedHost({ get_initial_deep_link: () => null });
    renderProvider();
    await listening(host);
    act(() => host!.emit("deep-link-new-url", [LINK, "orvanta://auth?token=second"]));
    expect(shownToken()).toBe(TOKEN);
    act(() => host!.emit("deep-link-new-url", []));
    expect(shownToken()).toBe(TOKEN);
  });

  it.each([
    ["without a token", "orvanta://auth?state=1", "No token found in deep link URL"],
    ["that does not parse", "not a link ?token=leaked", "Error parsing deep link URL:"],
  ])("leaves the token alone for a link %s, saying why", async (_case, link, line) => {
    localStorage.setItem("jwt", JSON.stringify("kept"));
    host = installScriptedHost({ get_initial_deep_link: () => null });
    renderProvider();
    await listening(host);
    act(() => host!.emit("deep-link", link));
    expect(shownToken()).toBe("kept");
    expect(consoleText()).toContain(line);
    expect(consoleText()).not.toContain("leaked");
  });

  it.each([
    ['mounted again (the error boundary\'s "Try again")', () => undefined],
    // A reload keeps session storage but starts the page's modules afresh.
    ["reloaded", () => forgetInitialLink()],
  ])("signs in with the launch link once per process, not again when the page is %s", async (_case, again) => {
    host = installScriptedHost({ get_initial_deep_link: () => LINK });
    const first = renderProvider();
    await waitFor(() => expect(shownToken()).toBe(TOKEN));

    // Signed out later, then the page starts over.
    first.unmount();
    localStorage.removeItem("jwt");
    again();
    renderProvider();
    await listening(host);
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(shownToken()).toBe("none");
  });

  it("hands link tokens to a registered gate instead of storing them", async () => {
    host = installScriptedHost({ get_initial_deep_link: () => LINK });
    const gated: string[] = [];
    function Gate() {
      const { registerLinkGate } = useDeepLink();
      useEffect(() => registerLinkGate((token) => gated.push(token)), [registerLinkGate]);
      return null;
    }
    render(
      <DeepLinkProvider>
        <Gate />
        <TokenView />
      </DeepLinkProvider>,
    );
    await listening(host);
    act(() => host!.emit("deep-link", "orvanta://auth?token=second"));
    await waitFor(() => expect(gated).toEqual([TOKEN, "second"]));
    expect(shownToken()).toBe("none");
    expect(localStorage.getItem("jwt")).toBeNull();
  });

  it("stops listening when it goes away", async () => {
    host = installScriptedHost({ get_initial_deep_link: () => null });
    const view = renderProvider();
    await listening(host);
    view.unmount();
    expect(host.listenerCount("deep-link")).toBe(0);
    expect(host.listenerCount("deep-link-new-url")).toBe(0);
  });

  it("works quietly outside the desktop host", async () => {
    renderProvider();
    await act(async () => {
      await new Promise((resolve) => setTimeout(resolve, 0));
    });
    expect(shownToken()).toBe("none");
    expect(consoleSpies[0]).not.toHaveBeenCalled();
  });
});
