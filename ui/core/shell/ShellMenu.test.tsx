import { act, fireEvent, render, screen } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";

type Module = typeof import("@/core/shell/ShellMenu");

// Each case starts from a menu that has not loaded yet.
let ShellMenu: Module["ShellMenu"];
beforeEach(async () => {
  vi.resetModules();
  ({ ShellMenu } = await import("@/core/shell/ShellMenu"));
});

function renderMenu(onSelect = vi.fn()) {
  render(
    <ShellMenu
      trigger={<button type="button">Azioni</button>}
      items={[{ label: "Elimina", icon: null, onSelect, variant: "destructive" }]}
    />,
  );
  return { trigger: screen.getByRole("button", { name: "Azioni" }), onSelect };
}

describe("a sidebar menu before its dropdown has loaded", () => {
  it.each([
    ["a pointer", (trigger: HTMLElement) => fireEvent.pointerDown(trigger, { button: 0, ctrlKey: false })],
    ["ArrowDown", (trigger: HTMLElement) => fireEvent.keyDown(trigger, { key: "ArrowDown" })],
    ["Enter", (trigger: HTMLElement) => fireEvent.keyDown(trigger, { key: "Enter" })],
  ])("opens on the first press with %s, once the dropdown is in, and its item works", async (_how, press) => {
    const { trigger, onSelect } = renderMenu();
    expect(trigger.getAttribute("aria-haspopup")).toBe("menu");
    act(() => void press(trigger));
    fireEvent.click(await screen.findByRole("menuitem", { name: "Elimina" }));
    expect(onSelect).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("menuitem")).toBeNull();
  });

  it("stays closed for a right click, a Ctrl click and other keys", async () => {
    const { trigger } = renderMenu();
    fireEvent.pointerDown(trigger, { button: 2 });
    fireEvent.pointerDown(trigger, { button: 0, ctrlKey: true });
    fireEvent.keyDown(trigger, { key: "a" });
    // Pointing at it loads the dropdown without opening it.
    fireEvent.pointerEnter(trigger);
    await screen.findByRole("button", { name: "Azioni", expanded: false });
    await act(async () => {
      const { loadShellMenu } = await import("@/core/shell/ShellMenu");
      await loadShellMenu();
    });
    expect(screen.queryByRole("menuitem")).toBeNull();
  });
});
