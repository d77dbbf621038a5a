import { act, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router";
import { beforeEach, describe, expect, it } from "vitest";
import { SidebarProvider } from "@/components/sidebar";
import { createCallCache } from "@/core/api/cache";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { createFakeCallClient, type FakeCallClient } from "@/core/api/testing/fake-call-client";
import { CreateEditor } from "./CreateEditor";
import { EditorSetting } from "./EditorSetting";

let client: FakeCallClient;

function Where() {
  return <output data-testid="where">{useLocation().pathname}</output>;
}

function renderAt(path: string, element: ReactNode, route: string) {
  const cache = createCallCache();
  return render(
    <CallClientProvider boxAddress="http://box" cache={cache} createClient={() => client}>
      <MemoryRouter initialEntries={[path]}>
        <SidebarProvider>
          <Routes>
            <Route path={route} element={element} />
            <Route path="*" element={null} />
          </Routes>
          <Where />
        </SidebarProvider>
      </MemoryRouter>
    </CallClientProvider>,
  );
}

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));
const answer = async (path: string, value: unknown) => {
  await settle();
  await act(async () => client.callsOf(path).at(-1)?.resolve(value));
  await settle();
};

beforeEach(() => {
  client = createFakeCallClient();
});

const templates = Array.from({ length: 9 }, (_, i) => ({
  id: `t${i}`,
  name: `Relazione ${i}`,
  desc: i === 8 ? "Verbale della riunione" : "Modello",
}));

describe("creation screen", () => {
  it("creates a blank document with the untouched title and opens it", async () => {
    renderAt("/inter/editor", <CreateEditor />, "/inter/editor");
    await answer("docTemplate.getAll", templates);
    await userEvent.click(screen.getByRole("button", { name: /Blank/ }));
    expect(client.callsOf("editor.createBlank")[0]?.input).toEqual({ title: "Nuovo documento senza nome" });
    await answer("editor.createBlank", { id: "e42" });
    expect(screen.getByTestId("where").textContent).toBe("/inter/editor/e42");
  });

  it("offers at most 6 templates, finds one by its description, and leads to generation", async () => {
    renderAt("/inter/editor", <CreateEditor />, "/inter/editor");
    await answer("docTemplate.getAll", templates);
    const list = () => screen.getByRole("list", { name: "Template" }).querySelectorAll("li");
    expect(list()).toHaveLength(6);
    await userEvent.type(screen.getByRole("searchbox"), "VERBALE");
    expect(list()).toHaveLength(1);
    await userEvent.click(screen.getByRole("button", { name: /Relazione 8/ }));
    expect(screen.getByTestId("where").textContent).toBe("/dc/documentemplate/t8/create");
  });
});

describe("settings screen", () => {
  const open = async () => {
    renderAt("/inter/editor/e1/settings", <EditorSetting />, "/inter/editor/:editorId/settings");
    await answer("model.getViewer", [
      { id: "m1", name: "Llama", desc: "Veloce" },
      { id: "m2", name: "Mistral", desc: "Italiano" },
    ]);
    await answer("editor.get", { id: "e1", name: "Bozza", modelId: "m2" });
  };

  it("starts from the document and saves the standard model without a model id", async () => {
    await open();
    const name = screen.getByLabelText(/Name/);
    expect((name as HTMLInputElement).value).toBe("Bozza");
    expect(screen.getByRole("radio", { name: "Mistral" }).getAttribute("aria-checked")).toBe("true");
    await userEvent.clear(name);
    await userEvent.type(name, "Finale");
    await userEvent.click(screen.getByRole("radio", { name: "Standard" }));
    await userEvent.click(screen.getByRole("button", { name: "Save" }));
    expect(client.callsOf("editor.setEditor")[0]?.input).toEqual({ name: "Finale", editorId: "e1" });
  });

  it("deletes only after the confirmation, then goes home", async () => {
    await open();
    await userEvent.click(screen.getByRole("button", { name: "DELETE" }));
    expect(client.callsOf("editor.delete")).toHaveLength(0);
    await userEvent.click(screen.getByRole("button", { name: "Elimina" }));
    expect(client.callsOf("editor.delete")[0]?.input).toBe("e1");
    await answer("editor.delete", { id: "e1" });
    expect(screen.getByTestId("where").textContent).toBe("/");
  });
});
