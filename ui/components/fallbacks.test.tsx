import { render, screen } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { describe, expect, it } from "vitest";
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
