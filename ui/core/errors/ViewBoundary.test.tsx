import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ViewBoundary } from "./ViewBoundary";

function Exploding({ when }: { when: () => boolean }) {
  if (when()) throw new Error("kaboom");
  return <p>all good</p>;
}

describe("ViewBoundary", () => {
  it("replaces only the broken view with its line and 'Riprova', and a new key starts over", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    let failing = true;
    const tree = (key: string) => (
      <>
        <nav>sidebar</nav>
        <ViewBoundary name="screen /x" message="Questa schermata non si è aperta." resetKey={key}>
          <Exploding when={() => failing} />
        </ViewBoundary>
      </>
    );
    const { rerender } = render(tree("a"));

    expect(screen.getByRole("alert").textContent).toContain("Questa schermata non si è aperta.");
    expect(screen.getByText("sidebar")).toBeTruthy();
    expect(logged.mock.calls.some((call) => call[0] === "screen /x failed to render:")).toBe(true);

    await userEvent.click(screen.getByRole("button", { name: "Riprova" }));
    expect(screen.getByRole("alert")).toBeTruthy();

    failing = false;
    await userEvent.click(screen.getByRole("button", { name: "Riprova" }));
    expect(screen.getByText("all good")).toBeTruthy();

    failing = true;
    rerender(tree("b"));
    expect(screen.getByRole("alert")).toBeTruthy();
    failing = false;
    rerender(tree("c"));
    expect(screen.getByText("all good")).toBeTruthy();
    logged.mockRestore();
  });
});
