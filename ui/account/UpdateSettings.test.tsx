import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/sonner";
import { installScriptedHost, type ScriptedHost } from "@/core/session/testing/scripted-host";
import { toast } from "@/core/shell/toast";
import { onUpdateOffer, type UpdateCheckResult } from "@/core/update/host-update";
import { UpdateSettings } from "./UpdateSettings";

let host: ScriptedHost | undefined;

beforeEach(() => {
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  act(() => void toast.dismiss());
  host?.uninstall();
  host = undefined;
  vi.restoreAllMocks();
});

function mount(check: () => unknown) {
  host = installScriptedHost({ app_version: () => "2.1.0", check_for_updates: check });
  render(
    <>
      <Toaster />
      <UpdateSettings />
    </>,
  );
}

const toasts = () =>
  [...document.querySelectorAll("[data-sonner-toast]")].map((el) => [
    el.getAttribute("data-type"),
    el.querySelector("[data-title]")?.textContent,
    el.querySelector("[data-description]")?.textContent,
  ]);

const checkButton = () => screen.getByRole("button", { name: /Check for Updates|Checking.../ });

describe("the update card", () => {
  it("shows the running version, then says when it is the latest", async () => {
    mount(() => ({ available: false }));
    expect(screen.getByText("Loading...")).toBeTruthy();
    await screen.findByText("2.1.0");
    fireEvent.click(checkButton());
    expect(checkButton().textContent).toBe("Checking...");
    expect(checkButton()).toHaveProperty("disabled", true);
    await screen.findByRole("status");
    expect(screen.getByRole("status").textContent).toBe("You're running the latest version of Orvanta.");
    await vi.waitFor(() =>
      expect(toasts()).toEqual([[null, "No Updates Available", "You're running the latest version of Orvanta."]]),
    );
    expect(checkButton().textContent).toBe("Check for Updates");
  });

  it("announces a newer version and hands it to the update notice", async () => {
    const offers: UpdateCheckResult[] = [];
    const stop = onUpdateOffer((offer) => offers.push(offer));
    try {
      mount(() => ({ available: true, version: "2.2.0" }));
      fireEvent.click(checkButton());
      await vi.waitFor(() =>
        expect(toasts().map((row) => row.slice(1))).toEqual([
          ["Update Available", "Version 2.2.0 is ready to install"],
        ]),
      );
      expect(offers).toEqual([{ available: true, version: "2.2.0" }]);
      expect(screen.queryByRole("status")).toBeNull();
    } finally {
      stop();
    }
  });

  it.each([
    [
      "Could not fetch a valid release JSON from the remote",
      "Unable to connect to update server. Please check your internet connection.",
      "Unable to connect to update server. Please check your internet connection.",
    ],
    [
      "Updater not available: no update public key is configured. This is normal in development builds.",
      "Update checking is not available in this build.",
      "Update checking is not available in this build.",
    ],
    [
      "Failed to check for updates: the signature did not verify",
      "Could not check for updates. Please try again later.",
      "An unexpected error occurred. Please try again later.",
    ],
  ])("explains a failed check (%s) in the toast and the red box", async (hostText, toastText, boxText) => {
    mount(() => Promise.reject(hostText));
    fireEvent.click(checkButton());
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe(`Update check failed${boxText}`);
    await vi.waitFor(() => expect(toasts()).toEqual([["error", "Update Check Failed", toastText]]));
    expect(console.error).toHaveBeenCalledWith("Failed to check for updates:", expect.anything());
  });
});
