import { act, render, screen, waitFor } from "@testing-library/react";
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

  it.each([["a bare text", TOKEN], ["an empty literal", '""'], ["nothing", null]])("is no token when storage holds %s", (_case, stored) => {
    if (stored !== null) localStorage.setItem("jwt", stored);
    renderProvider();
    expect(shownToken()).toBe("none");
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

  it("signs in with the link the application was started with, once per page", async () => {
    host = installScriptedHost({ get_initial_deep_link: () => LINK });
    const first = renderProvider();
    await waitFor(() => expect(shownToken()).toBe(TOKEN));
    expect(host.invoked.filter((c) => c.cmd === "get_initial_deep_link")).toHaveLength(1);

    // Signed out later, then the tree is mounted again (the error boundary's "Try again").
    first.unmount();
    localStorage.removeItem("jwt");
    renderProvider();
    await listening(host);
    expect(shownToken()).toBe("none");
    expect(host.invoked.filter((c) => c.cmd === "get_initial_deep_link")).toHaveLength(1);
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
