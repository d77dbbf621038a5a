import { Editor } from "@tiptap/core";
import { act, render, screen } from "@testing-library/react";
import type { ReactNode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createCallCache } from "@/core/api/cache";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { createFakeCallClient, type FakeCallClient } from "@/core/api/testing/fake-call-client";
import { editorExtensions } from "./extensions";
import { LinkHoverPreview } from "./LinkHoverPreview";

let client: FakeCallClient;
let editor: Editor;

function wrapper({ children }: { children: ReactNode }) {
  return (
    <CallClientProvider boxAddress="http://box" cache={createCallCache()} createClient={() => client}>
      {children}
    </CallClientProvider>
  );
}

beforeEach(() => {
  vi.useFakeTimers();
  client = createFakeCallClient();
  const element = document.createElement("div");
  document.body.append(element);
  editor = new Editor({
    element,
    extensions: editorExtensions({ getBoxAddress: () => "http://box" }),
    content:
      '<p><a href="https://example.com/a">Esempio</a> e <a href="https://x.it/RAPPORTO.PDF">FONTE: Rapporto annuale</a></p>',
  });
});

afterEach(() => {
  editor.destroy();
  vi.useRealTimers();
});

const link = (text: string) => Array.from(editor.view.dom.querySelectorAll("a")).find((a) => a.textContent === text)!;
const hover = (a: HTMLElement) => act(() => void a.dispatchEvent(new MouseEvent("mouseover", { bubbles: true })));
const leave = (a: HTMLElement) =>
  act(() => void a.dispatchEvent(new MouseEvent("mouseout", { bubbles: true, relatedTarget: document.body })));
const wait = (ms: number) => act(() => vi.advanceTimersByTimeAsync(ms));
const card = () => document.querySelector('[data-slot="link-preview"]');

describe("link preview card", () => {
  it("shows after 500 ms, fetches a page's preview once per page life, hides 300 ms after leaving", async () => {
    render(<LinkHoverPreview editor={editor} />, { wrapper });
    const a = link("Esempio");
    hover(a);
    await wait(499);
    expect(card()).toBeNull();
    await wait(1);
    expect(card()?.textContent).toContain("Caricamento anteprima");
    const calls = client.callsOf("chat.getOg");
    expect(calls.map((c) => c.input)).toEqual([{ url: "https://example.com/a" }]);
    await act(async () => calls[0]!.resolve({ title: "La pagina", description: "Di esempio" }));
    expect(card()?.textContent).toContain("La pagina");
    expect(card()?.textContent).toContain("example.com");

    leave(a);
    await wait(299);
    expect(card()).not.toBeNull();
    await wait(1);
    expect(card()).toBeNull();

    hover(a);
    await wait(500);
    expect(card()?.textContent).toContain("La pagina");
    expect(client.callsOf("chat.getOg")).toHaveLength(1);
  });

  it("a document address, extension in capitals, shows the Document card without a fetch", async () => {
    render(<LinkHoverPreview editor={editor} />, { wrapper });
    hover(link("FONTE: Rapporto annuale"));
    await wait(500);
    expect(screen.getByText("Document")).toBeTruthy();
    expect(screen.getByText("Rapporto annuale")).toBeTruthy();
    expect(client.callsOf("chat.getOg")).toHaveLength(0);
  });

  it("a failed fetch shows the link text and host name with an open link", async () => {
    render(<LinkHoverPreview editor={editor} />, { wrapper });
    hover(link("Esempio"));
    await wait(500);
    await act(async () => client.callsOf("chat.getOg")[0]!.reject(new Error("offline")));
    expect(card()?.textContent).toContain("Esempio");
    expect(card()?.textContent).toContain("example.com");
    expect(screen.getByRole("link", { name: /Open link/ }).getAttribute("href")).toBe("https://example.com/a");
  });
});
