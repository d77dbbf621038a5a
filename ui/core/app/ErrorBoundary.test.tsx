import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { describe, expect, it, vi } from "vitest";
import { ErrorBoundary } from "./ErrorBoundary";

function Exploding({ when }: { when: () => boolean }) {
  if (when()) throw new Error("kaboom");
  return <p>all good</p>;
}

describe("ErrorBoundary", () => {
  it("shows the fallback, retries on 'Try again', and shows it again when the failure repeats", async () => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    let failing = true;
    render(
      <ErrorBoundary>
        <Exploding when={() => failing} />
      </ErrorBoundary>,
    );

    expect(screen.getByRole("heading", { name: "Something went wrong" })).toBeTruthy();
    expect(screen.getByText("The application encountered an error. Please try refreshing the page.")).toBeTruthy();
    expect(screen.getByText("Error details")).toBeTruthy();
    expect(screen.getByText("kaboom")).toBeTruthy();
    expect(logged.mock.calls.some((c) => c[0] === "Error caught by ErrorBoundary:")).toBe(true);

    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByRole("heading", { name: "Something went wrong" })).toBeTruthy();

    failing = false;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(screen.getByText("all good")).toBeTruthy();
    logged.mockRestore();
  });

  it("renders the caller's fallback when given", () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    render(
      <ErrorBoundary fallback={<p>custom</p>}>
        <Exploding when={() => true} />
      </ErrorBoundary>,
    );
    expect(screen.getByText("custom")).toBeTruthy();
  });
});
