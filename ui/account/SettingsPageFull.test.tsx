// Saving the settings page: what reaches the account server, the picture's way through storage,
// and the box address, against a scripted call client.

import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { useState } from "react";
import { MemoryRouter } from "react-router";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { Toaster } from "@/components/sonner";
import { SidebarProvider } from "@/components/sidebar";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import { createFakeCallClient, type FakeCallClient } from "@/core/api/testing/fake-call-client";
import { BoxAddressProvider } from "@/core/box/BoxAddressContext";
import { SessionProvider } from "@/core/session/SessionProvider";
import { toast } from "@/core/shell/toast";
import { SettingsPageFull } from "./SettingsPageFull";
import type { SettingsUser } from "./settings-form";

const USER: SettingsUser = {
  id: "u1",
  name: "Ada",
  image: "http://pictures.test/old.png",
  shared: false,
  experimental: true,
  preferences: { theme: "dark" },
};

let client: FakeCallClient;
let storageReply: number;
let boxAddress: string;
const logOut = vi.fn();
const useTestSession = () => ({ session: { user: { ...USER } }, status: "authenticated" as const, logOut });

function Page() {
  const [address, setAddress] = useState("http://box.test");
  boxAddress = address;
  return (
    <BoxAddressProvider value={{ boxAddress: address, setBoxAddress: setAddress }}>
      <SettingsPageFull user={USER} />
    </BoxAddressProvider>
  );
}

beforeEach(() => {
  storageReply = 200;
  client = createFakeCallClient((path) => {
    if (path === "storage.generateV4UploadSignedUrl") return { url: "http://storage.test/put", method: "PUT" };
    if (path === "auth.user.getLanguage") return { language: "" };
    return null;
  });
  vi.stubGlobal(
    "fetch",
    vi.fn(async () => new Response(null, { status: storageReply })),
  );
  vi.spyOn(console, "error").mockImplementation(() => {});
  render(
    <MemoryRouter>
      <CallClientProvider boxAddress="http://box.test" createClient={() => client}>
        <SessionProvider useSession={useTestSession}>
          <SidebarProvider>
            <Toaster />
            <Page />
          </SidebarProvider>
        </SessionProvider>
      </CallClientProvider>
    </MemoryRouter>,
  );
});

afterEach(() => {
  act(() => void toast.dismiss());
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
  localStorage.clear();
});

const saveButton = () => screen.getByRole("button", { name: /^(Save|Saving\.\.\.|Saved!|Error)$/ });
const updates = () => client.callsOf("auth.user.updateUser").map((c) => c.input as Record<string, unknown>);
const openSection = (name: string) =>
  fireEvent.click(within(screen.getByRole("navigation", { name: "Settings sections" })).getByRole("button", { name }));

async function choosePicture(file: File) {
  await userEvent.upload(screen.getByLabelText("Profile picture file"), file);
}

describe("saving the settings page", () => {
  it("sends every field with the current picture, keeps the box address when the field is empty, then shows Saved! and Save again", async () => {
    openSection("System");
    fireEvent.change(screen.getByLabelText("Orvanta Address"), { target: { value: "" } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Saved!"));
    expect(updates()).toEqual([
      {
        id: "u1",
        name: "Ada",
        shared: false,
        experimental: true,
        boxAdress: "",
        emailNotifications: true,
        pushNotifications: true,
        soundEnabled: true,
        theme: "dark",
        fontSize: "medium",
        enableShortcuts: true,
        image: "http://pictures.test/old.png",
      },
    ]);
    expect(boxAddress).toBe("http://box.test");
    await waitFor(() => expect(saveButton().textContent).toBe("Save"), { timeout: 4000 });
  });

  it("makes a typed address the box address, with http:// in front", async () => {
    openSection("System");
    fireEvent.change(screen.getByLabelText("Orvanta Address"), { target: { value: " 10.0.0.5:3001/ " } });
    fireEvent.click(saveButton());
    await waitFor(() => expect(boxAddress).toBe("http://10.0.0.5:3001"));
    expect(localStorage.getItem("boxAddress")).toBe("http://10.0.0.5:3001");
    expect(updates()[0]?.boxAdress).toBe("http://10.0.0.5:3001");
  });

  it("stores a chosen picture under userImage/ and sends its key instead of the old picture", async () => {
    await choosePicture(new File(["png"], "me.png", { type: "image/png" }));
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Saved!"));
    expect(client.callsOf("storage.generateV4UploadSignedUrl")[0]?.input).toEqual({
      name: "u1-me.png",
      path: "userImage/",
      contentType: "image/png",
    });
    expect(updates()[0]).toMatchObject({ imageKey: "userImage/u1-me.png" });
    expect(updates()[0]).not.toHaveProperty("image");
  });

  it("sends nothing when the upload fails, and says so under the picture, in a toast and on the button", async () => {
    storageReply = 500;
    await choosePicture(new File(["png"], "me.png", { type: "image/png" }));
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Error"));
    expect(
      screen.getByText("Failed to upload image. Please try again.", { selector: "[data-slot=picture-error]" }),
    ).toBeTruthy();
    await waitFor(() =>
      expect(document.querySelector("[data-sonner-toast] [data-title]")?.textContent).toBe(
        "Failed to upload image. Please try again.",
      ),
    );
    expect(updates()).toEqual([]);
  });

  it("keeps the stored picture when it was only removed from the page", async () => {
    fireEvent.click(screen.getByRole("button", { name: "Remove image" }));
    expect(screen.queryByRole("img", { name: "Profile" })).toBeNull();
    fireEvent.click(saveButton());
    await waitFor(() => expect(saveButton().textContent).toBe("Saved!"));
    expect(updates()[0]).toMatchObject({ image: "http://pictures.test/old.png" });
  });
});
