import { act, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";

// A fresh module registry: nothing has loaded the toast surface yet, as at the application's start.
describe("toasts asked for before the toast surface has loaded", () => {
  it("show once it has, in order, under the ids returned; later calls go straight through", async () => {
    vi.resetModules();
    const { toast } = await import("@/core/shell/toast");
    const { toastSurface } = await import("@/components/toast-surface");
    expect(toastSurface()).toBeNull();

    const first = toast.loading("Caricamento...");
    const second = toast("Salvato", { id: "kept" });
    const third = toast.error("Errore");
    toast.success("Fatto", { id: first });
    expect([typeof first, second, typeof third]).toEqual(["string", "kept", "string"]);
    expect(first).not.toBe(third);

    await vi.waitFor(() => expect(toastSurface()).not.toBeNull());
    const { Toaster } = await import("@/components/sonner");
    render(<Toaster />);
    expect(await screen.findByText("Errore")).toBeTruthy();
    const shown = () =>
      [...document.querySelectorAll("[data-sonner-toast]")].map((el) => [
        el.querySelector("[data-title]")?.textContent,
        el.getAttribute("data-type"),
      ]);
    expect(shown()).toEqual([
      ["Errore", "error"],
      ["Salvato", null],
      ["Fatto", "success"],
    ]);

    act(() => void toast.dismiss(third));
    const direct = toast("Diretto");
    expect(typeof direct).toBe("number");
    act(() => void toast.dismiss());
  });
});
