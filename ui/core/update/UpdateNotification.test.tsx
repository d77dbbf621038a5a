import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/sonner";
import { installScriptedHost, type ScriptedHost } from "@/core/session/testing/scripted-host";
import { toast } from "@/core/shell/toast";
import { announceUpdateOffer, installFailureDescription } from "./host-update";
import { UPDATE_CHECK_INTERVAL_MS, UpdateNotification } from "./UpdateNotification";

const OFFER = {
  available: true,
  version: "2.2.0",
  body: "Faster start-up\nFewer crashes",
  date: "2024-05-01 19:05:07.25 +02:00:00",
};
const MB = 1024 * 1024;

/** A promise the test settles by hand, standing for a host command still at work. */
function pending<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

let host: ScriptedHost | undefined;
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  vi.useFakeTimers();
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(() => {
  act(() => void toast.dismiss());
  host?.uninstall();
  host = undefined;
  vi.useRealTimers();
  warn.mockRestore();
});

/** Moves the clock on and lets the host's answers arrive. */
async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms);
  });
}

async function mount(answers: Parameters<typeof installScriptedHost>[0]) {
  host = installScriptedHost(answers);
  const view = render(
    <>
      <Toaster />
      <UpdateNotification />
    </>,
  );
  await settle();
  return view;
}

const checks = () => host!.invoked.filter((c) => c.cmd === "check_for_updates").length;
/** The toasts on screen, once the toast surface has had a moment to show new ones. */
const toastTexts = async () => {
  await settle(50);
  return shownToasts();
};
const shownToasts = () =>
  [...document.querySelectorAll("[data-sonner-toast]")].map((el) => ({
    title: el.querySelector("[data-title]")?.textContent,
    description: el.querySelector("[data-description]")?.textContent,
    type: el.getAttribute("data-type"),
  }));
const dialog = () => screen.getByRole("dialog");
const floatingButton = () => screen.queryByRole("button", { name: "Update Available" });

async function openDialogFromButton() {
  fireEvent.click(floatingButton()!);
  await settle();
  return dialog();
}

describe("UpdateNotification: checking", () => {
  it("asks the host on mount and every hour, toasting each offer, and stops when it unmounts", async () => {
    const answers = [{ available: false }, OFFER, { ...OFFER, version: "2.3.0" }];
    const view = await mount({ check_for_updates: () => answers.shift() ?? { available: false } });
    expect(checks()).toBe(1);
    expect(host!.listenerCount("update-progress")).toBe(1);
    expect(host!.listenerCount("update-download-finished")).toBe(1);
    expect(floatingButton()).toBeNull();

    await settle(UPDATE_CHECK_INTERVAL_MS - 1);
    expect(checks()).toBe(1);
    expect(shownToasts()).toEqual([]);
    await settle(1);
    expect(checks()).toBe(2);
    expect(await toastTexts()).toEqual([
      { title: "Update Available", description: "Version 2.2.0 is ready to install", type: null },
    ]);
    expect(floatingButton()).not.toBeNull();

    // Each hourly check that finds the update toasts again.
    await settle(UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(3);
    expect(await toastTexts()).toContainEqual({
      title: "Update Available",
      description: "Version 2.3.0 is ready to install",
      type: null,
    });

    view.unmount();
    await settle(3 * UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(3);
    expect(host!.listenerCount("update-progress")).toBe(0);
    expect(host!.listenerCount("update-download-finished")).toBe(0);
  });

  it("opens the dialog from the toast's View button", async () => {
    await mount({ check_for_updates: () => OFFER });
    expect(screen.queryByRole("dialog")).toBeNull();
    fireEvent.click(screen.getByRole("button", { name: "View" }));
    await settle();
    expect(within(dialog()).getByRole("heading", { name: "Update Available" })).toBeTruthy();
    // The floating button steps aside while the dialog is open.
    expect(document.querySelector("[data-slot=update-button]")).toBeNull();
  });

  it.each([
    ["outside the desktop host", undefined],
    [
      "when the host has no updater",
      () =>
        Promise.reject(
          "Updater not available: no update public key is configured. This is normal in development builds.",
        ),
    ],
    [
      "when the check fails",
      () => Promise.reject("Failed to check for updates: the `url` field was not set on the updater response"),
    ],
  ])("stays quiet %s, writing only to the console", async (_, answer) => {
    if (answer) await mount({ check_for_updates: answer });
    else {
      render(
        <>
          <Toaster />
          <UpdateNotification />
        </>,
      );
      await settle();
    }
    expect(await toastTexts()).toEqual([]);
    expect(floatingButton()).toBeNull();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(warn).toHaveBeenCalled();
  });
});

describe("UpdateNotification: offers found elsewhere", () => {
  it("offers the download of an update another check announced, without a second toast", async () => {
    await mount({ check_for_updates: () => ({ available: false }) });
    expect(floatingButton()).toBeNull();

    act(() => announceUpdateOffer({ available: false }));
    expect(floatingButton()).toBeNull();
    act(() => announceUpdateOffer(OFFER));
    expect(await toastTexts()).toEqual([]);
    await openDialogFromButton();
    expect(within(dialog()).getByText("Version 2.2.0 is available for download.")).toBeTruthy();
  });

  it("no longer hears announcements once it is gone", async () => {
    const view = await mount({ check_for_updates: () => ({ available: false }) });
    view.unmount();
    expect(() => act(() => announceUpdateOffer(OFFER))).not.toThrow();
    expect(floatingButton()).toBeNull();
  });
});

describe("UpdateNotification: the dialog", () => {
  it("goes from the offer through the download to the restart", async () => {
    const install = pending<null>();
    await mount({ check_for_updates: () => OFFER, install_update: () => install.promise, restart_app: () => null });

    let box = await openDialogFromButton();
    expect(within(box).getByRole("heading", { name: "Update Available" })).toBeTruthy();
    expect(within(box).getByText("Version 2.2.0 is available for download.")).toBeTruthy();
    expect(within(box).getByText("What's New:")).toBeTruthy();
    expect(within(box).getByText(/Faster start-up/).textContent).toBe("Faster start-up\nFewer crashes");
    expect(within(box).getByRole("button", { name: "Later" })).toBeTruthy();
    expect(within(box).getByRole("button", { name: "Close" })).toBeTruthy();

    fireEvent.click(within(box).getByRole("button", { name: "Download Update" }));
    await settle();
    expect(host!.invoked.filter((c) => c.cmd === "install_update")).toHaveLength(1);
    const busy = within(box).getByRole<HTMLButtonElement>("button", { name: "Downloading..." });
    expect(busy.disabled).toBe(true);
    expect(within(box).queryByText("Downloading update...")).toBeNull(); // no progress yet

    act(() => host!.emit("update-progress", { downloaded: 5 * MB + 52429, total: 20 * MB, progress: 25.25 }));
    expect(within(box).getByText("Downloading update...")).toBeTruthy();
    expect(within(box).getByText("25.3%")).toBeTruthy();
    expect(within(box).getByText("5.1 MB / 20.0 MB")).toBeTruthy();
    expect(within(box).getByRole("progressbar").getAttribute("aria-valuenow")).toBe("25.25");

    // Closing the dialog leaves the download running; no check starts meanwhile.
    fireEvent.click(within(box).getByRole("button", { name: "Close" }));
    await settle(UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(1);
    box = await openDialogFromButton();
    expect(within(box).getByText("25.3%")).toBeTruthy();

    act(() => host!.emit("update-download-finished", null));
    expect(within(box).getByRole("heading", { name: "Update Ready" })).toBeTruthy();
    expect(within(box).getByText("The update has been downloaded and is ready to install.")).toBeTruthy();
    expect(
      within(box).getByText(
        "The update has been downloaded successfully. Restart the application to complete the installation.",
      ),
    ).toBeTruthy();
    expect(within(box).queryByText("What's New:")).toBeNull();
    expect(within(box).queryByText("Downloading update...")).toBeNull();
    expect(within(box).getByRole("button", { name: "Restart Later" })).toBeTruthy();

    // The host is still verifying and installing: the restart waits for it.
    fireEvent.click(within(box).getByRole("button", { name: "Restart Now" }));
    await settle();
    expect(host!.invoked.some((c) => c.cmd === "restart_app")).toBe(false);
    install.resolve(null);
    await settle();
    expect(host!.invoked.filter((c) => c.cmd === "restart_app")).toHaveLength(1);
    expect((await toastTexts()).filter((t) => t.type === "error")).toEqual([]);
  });

  it("says what the system does next when the host handed the update to it", async () => {
    const next = "The system installed the update. Restart the application to start the new version.";
    const install = pending<{ next: string } | null>();
    await mount({ check_for_updates: () => OFFER, install_update: () => install.promise, restart_app: () => null });
    const box = await openDialogFromButton();
    fireEvent.click(within(box).getByRole("button", { name: "Download Update" }));
    await settle();
    act(() => host!.emit("update-download-finished", null));
    // Until the host answers, the hand-over is not done: nothing is said about it.
    expect(box.querySelector("[data-slot=update-next]")).toBeNull();
    install.resolve({ next });
    await settle();
    expect(box.querySelector("[data-slot=update-next]")?.textContent).toBe(next);
    expect((await toastTexts()).filter((t) => t.type === "error")).toEqual([]);
  });

  it("shows no megabytes when the download's length is unknown", async () => {
    await mount({ check_for_updates: () => OFFER, install_update: () => pending<null>().promise });
    const box = await openDialogFromButton();
    fireEvent.click(within(box).getByRole("button", { name: "Download Update" }));
    await settle();
    act(() => host!.emit("update-progress", { downloaded: 3 * MB, total: null, progress: 0 }));
    expect(within(box).getByText("0.0%")).toBeTruthy();
    expect(within(box).queryByText(/ MB/)).toBeNull();
  });

  it.each([
    [
      "a bad signature",
      "Failed to install update: the signature does not match the downloaded file",
      true,
      "Could not install the update. Please try again.",
    ],
    [
      "a missing file",
      "Failed to install update: the download failed with HTTP status 404",
      false,
      "Update file not found (404). Please contact support.",
    ],
    [
      "a network failure",
      "Failed to install update: network is unreachable",
      false,
      "Network error. Please check your internet connection.",
    ],
    ["a withdrawn offer", "No update available", false, "Could not install the update. Please try again."],
  ])("after %s toasts the failure and returns to the offer", async (_, error, finished, description) => {
    const install = pending<null>();
    await mount({ check_for_updates: () => OFFER, install_update: () => install.promise, restart_app: () => null });
    const box = await openDialogFromButton();
    fireEvent.click(within(box).getByRole("button", { name: "Download Update" }));
    await settle();
    act(() => host!.emit("update-progress", { downloaded: MB, total: 2 * MB, progress: 50 }));
    if (finished) act(() => host!.emit("update-download-finished", null));
    // A restart asked for before the installation fails never happens.
    if (finished) fireEvent.click(within(box).getByRole("button", { name: "Restart Now" }));

    install.reject(error);
    await settle();
    expect(await toastTexts()).toContainEqual({ title: "Update Failed", description, type: "error" });
    expect(within(box).getByRole("heading", { name: "Update Available" })).toBeTruthy();
    expect(within(box).getByRole("button", { name: "Download Update" })).toBeTruthy();
    expect(within(box).queryByText("Downloading update...")).toBeNull();
    expect(host!.invoked.some((c) => c.cmd === "restart_app")).toBe(false);

    // The hourly check runs again once no download is running.
    await settle(UPDATE_CHECK_INTERVAL_MS);
    expect(checks()).toBe(2);
  });

  it("asks the user to restart by hand when the host cannot", async () => {
    await mount({
      check_for_updates: () => OFFER,
      install_update: () => null,
      restart_app: () => Promise.reject("the executable is gone"),
    });
    const box = await openDialogFromButton();
    fireEvent.click(within(box).getByRole("button", { name: "Download Update" }));
    await settle();
    act(() => host!.emit("update-download-finished", null));
    fireEvent.click(within(box).getByRole("button", { name: "Restart Now" }));
    await settle();
    expect(await toastTexts()).toContainEqual({
      title: "Restart Failed",
      description: "Please restart the application manually.",
      type: "error",
    });
  });

  it("closes with Later and Restart Later, bringing the floating button back", async () => {
    await mount({ check_for_updates: () => OFFER, install_update: () => null });
    let box = await openDialogFromButton();
    fireEvent.click(within(box).getByRole("button", { name: "Later" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    box = await openDialogFromButton();
    fireEvent.click(within(box).getByRole("button", { name: "Download Update" }));
    await settle();
    act(() => host!.emit("update-download-finished", null));
    fireEvent.click(within(box).getByRole("button", { name: "Restart Later" }));
    await settle();
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(floatingButton()).not.toBeNull();
  });
});

describe("installFailureDescription", () => {
  it.each([
    [
      new Error("Failed to install update: the download failed with HTTP status 404"),
      "Update file not found (404). Please contact support.",
    ],
    [{ message: "network down" }, "Network error. Please check your internet connection."],
    [{ message: "Network down" }, "Could not install the update. Please try again."],
    [new Error("the signature does not match the downloaded file"), "Could not install the update. Please try again."],
    ["HTTP status 404", "Could not install the update. Please try again."],
    [{ code: 404 }, "Could not install the update. Please try again."],
    [null, "Could not install the update. Please try again."],
  ])("maps %j", (failure, description) => {
    expect(installFailureDescription(failure)).toBe(description);
  });
});
