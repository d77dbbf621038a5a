import { act, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Toaster } from "@/components/sonner";
import { toast, useToast } from "@/core/shell/toast";

function shown(): { text: string; type: string | null; visible: string | null }[] {
  return [...document.querySelectorAll("[data-sonner-toast]")].map((el) => ({
    text: el.querySelector("[data-title]")?.textContent ?? "",
    type: el.getAttribute("data-type"),
    visible: el.getAttribute("data-visible"),
  }));
}

afterEach(() => act(() => void toast.dismiss()));

describe("toasts", () => {
  it("sit at the top centre; the destructive variant is an error toast, any other a plain one", async () => {
    render(<Toaster />);
    const { toast: show } = useToast();
    act(() => void show({ title: "Salvato", description: "Tutto a posto" }));
    act(() => void show({ title: "Errore", variant: "destructive" }));
    expect(await screen.findByText("Errore")).toBeTruthy();
    expect(shown().map(({ text, type }) => [text, type])).toEqual([
      ["Errore", "error"],
      ["Salvato", null],
    ]);
    expect(screen.getByText("Tutto a posto")).toBeTruthy();
    expect(document.querySelector("[data-sonner-toaster]")?.getAttribute("data-y-position")).toBe("top");
    expect(document.querySelector("[data-sonner-toaster]")?.getAttribute("data-x-position")).toBe("center");
  });

  it("replaces a toast given the same id, and shows at most 3 at a time", async () => {
    render(<Toaster />);
    act(() => void toast.loading("Eliminazione...", { id: "job" }));
    act(() => void toast.success("Eliminato", { id: "job" }));
    expect(await screen.findByText("Eliminato")).toBeTruthy();
    expect(shown().map(({ text, type }) => [text, type])).toEqual([["Eliminato", "success"]]);

    act(() => ["a", "b", "c", "d"].forEach((t) => void toast(t)));
    await screen.findByText("d");
    expect(
      shown()
        .filter((t) => t.visible === "true")
        .map((t) => t.text),
    ).toEqual(["d", "c", "b"]);
  });
});
