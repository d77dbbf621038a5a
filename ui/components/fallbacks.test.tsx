import { fireEvent, render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { describe, expect, it, vi } from "vitest";
import { DeleteButton } from "@/components/delete-button";
import { SaveButton } from "@/components/save-button";
import { NoneFallback } from "@/components/NoneFallback";

describe("shared screen pieces", () => {
  it("NoneFallback names the missing item and leads back to the context hub", () => {
    render(
      <MemoryRouter>
        <NoneFallback type="Vector" />
      </MemoryRouter>,
    );
    expect(screen.getByText("OPS")).toBeTruthy();
    expect(screen.getByText("Vector non esistente o permessi mancanti per visualizzarlo")).toBeTruthy();
    expect(screen.getByRole("link", { name: "Torna ai tuoi modelli" }).getAttribute("href")).toBe("/dc");
  });
});

describe("shared settings buttons", () => {
  it.each([
    [{}, "Save", false],
    [{ text: "Save", success: true }, "Saved!", false],
    [{ success: true, successText: "Done" }, "Done", false],
    [{ saving: true, success: true }, "Saving...", true],
    [{ disabled: true }, "Save", true],
  ])("SaveButton %o reads %s", (props, label, disabled) => {
    render(<SaveButton {...props} />);
    const button = screen.getByRole("button");
    expect(button.textContent).toBe(label);
    expect((button as HTMLButtonElement).disabled).toBe(disabled);
  });

  it("DeleteButton runs its action once and is inert while deleting", () => {
    const onClick = vi.fn();
    const { rerender } = render(
      <DeleteButton title="Delete" subtitle="Delete this chat permanently" text="DELETE" onClick={onClick} />,
    );
    expect(screen.getByText("Delete this chat permanently")).toBeTruthy();
    fireEvent.click(screen.getByRole("button", { name: "DELETE" }));
    expect(onClick).toHaveBeenCalledTimes(1);
    rerender(
      <DeleteButton title="Delete" subtitle="Delete this chat permanently" text="DELETE" deleting onClick={onClick} />,
    );
    const busy = screen.getByRole<HTMLButtonElement>("button", { name: "Deleting..." });
    expect(busy.disabled).toBe(true);
  });
});
