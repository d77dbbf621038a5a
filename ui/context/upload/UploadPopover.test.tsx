import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BOX, renderInContext } from "../testing/context-harness";
import type { IngestionAnswer, IngestionRequest, SendIngestion } from "./transfer";
import { UploadList } from "./UploadList";
import { NOTHING_TO_UPLOAD, UploadPopover } from "./UploadPopover";
import { forgetUploadControllers, LEAVE_WHILE_UPLOADING, UploadProvider, useUpload } from "./UploadProvider";

function heldBox() {
  const requests: (IngestionRequest & { answer(a: IngestionAnswer): void })[] = [];
  const send: SendIngestion = (request) => new Promise((resolve) => requests.push({ ...request, answer: resolve }));
  return { requests, send };
}

function files(count: number): File[] {
  return Array.from({ length: count }, (_, i) => new File([`file ${i}`], `f${i}.txt`, { type: "text/plain" }));
}

function renderCollection(send: SendIngestion, recordedAddress: string | null = BOX) {
  return renderInContext(
    <UploadProvider collectionId="col-1" send={send}>
      {/* Two menus on one screen share the controller. */}
      <UploadPopover collection="col-1" />
      <UploadPopover collection="col-1" />
      <UploadList collection="col-1" />
    </UploadProvider>,
    { path: "/dc/vector-page", table: { "auth.user.getBoxAdress": recordedAddress } },
  );
}

afterEach(() => {
  forgetUploadControllers();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("the upload menu", () => {
  it("offers files or a folder, and during a batch of 10 reads the files in transfer out of the total on every menu", async () => {
    const box = heldBox();
    const { client } = renderCollection(box.send);
    await waitFor(() => expect(client.callsOf("auth.user.getBoxAdress")).toHaveLength(1));
    const [first] = screen.getAllByRole("button", { name: "Upload Files" });
    await userEvent.click(first!);
    const menu = await screen.findByRole("menu");
    for (const text of [
      "Choose upload method",
      "Select Files",
      "Choose individual files",
      "Select Folder",
      "Upload entire folder",
      "Supported formats: PDF, DOC, TXT, Images, and more",
    ])
      expect(within(menu).getByText(text)).toBeTruthy();
    const picker = screen.getAllByTestId("upload-files-input")[0] as HTMLInputElement;
    expect(picker.accept).toBe(".pdf,.doc,.docx,.txt,.html,.xml,.png,.jpg,.jpeg,.ppt,.pptx,.xls,.xlsx");
    expect(screen.getAllByTestId("upload-folder-input")[0]!.hasAttribute("webkitdirectory")).toBe(true);

    // Chosen while the menu is still open: the batch closes it.
    await userEvent.setup({ pointerEventsCheck: 0 }).upload(picker, files(10));
    await waitFor(() => expect(screen.getAllByRole("button", { name: "Uploading 3/10" })).toHaveLength(2));
    expect(screen.queryByRole("menu")).toBeNull();
    expect(box.requests.map((r) => r.url)).toEqual(Array(3).fill(`${BOX}/api/upload`));
    expect(box.requests[0]!.jwtToken).toBe("signed-in-token");

    // The bytes sent show on the file's line.
    act(() => box.requests[0]!.onProgress(0.6));
    expect(screen.getByText("Uploading • 60%")).toBeTruthy();
  });

  it("asks for a collection, files and a recorded box address before sending anything", async () => {
    const box = heldBox();
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    const { client } = renderCollection(box.send, null);
    await waitFor(() => expect(client.callsOf("auth.user.getBoxAdress")).toHaveLength(1));
    await userEvent.upload(screen.getAllByTestId("upload-files-input")[0] as HTMLInputElement, files(1));
    expect(alert).toHaveBeenCalledWith(NOTHING_TO_UPLOAD);
    expect(box.requests).toEqual([]);
  });

  it("keeps a refused file listed with its reason until Retry sends it or Remove drops it; a file too large gets no Retry", async () => {
    const box = heldBox();
    const { client } = renderCollection(box.send);
    await waitFor(() => expect(client.callsOf("auth.user.getBoxAdress")).toHaveLength(1));
    await userEvent.upload(screen.getAllByTestId("upload-files-input")[0] as HTMLInputElement, files(2));
    await waitFor(() => expect(box.requests).toHaveLength(2));
    await act(async () => {
      box.requests[0]!.answer({ status: 413, statusText: "Payload Too Large", body: '{"error":"too big"}' });
      box.requests[1]!.answer({ status: 500, statusText: "Internal Server Error", body: "" });
    });

    const tooLarge = await screen.findByText('Failed — Upload failed: 413 Payload Too Large - {"error":"too big"}');
    const failed = screen.getByText(/^Failed — Upload failed: 500 Internal Server Error -$/);
    const bigLine = tooLarge.closest("li")!;
    expect(within(bigLine).queryByRole("button", { name: "Retry" })).toBeNull();
    expect(within(bigLine).queryByRole("button", { name: "Choose again" })).toBeNull();

    await userEvent.click(within(failed.closest("li")!).getByRole("button", { name: "Retry" }));
    await waitFor(() => expect(box.requests).toHaveLength(3));
    expect((box.requests[2]!.form.get("files") as File).name).toBe("f1.txt");
    await act(async () => box.requests[2]!.answer({ status: 200, statusText: "OK", body: "{}" }));
    await waitFor(() => expect(screen.queryByText(/500 Internal Server Error/)).toBeNull());

    await userEvent.click(within(bigLine).getByRole("button", { name: "Remove" }));
    expect(screen.queryByText(/413/)).toBeNull();
  });

  it("asks before the page is left while a batch runs, and not once it has ended", async () => {
    const box = heldBox();
    const { client } = renderCollection(box.send);
    await waitFor(() => expect(client.callsOf("auth.user.getBoxAdress")).toHaveLength(1));
    await userEvent.upload(screen.getAllByTestId("upload-files-input")[0] as HTMLInputElement, files(1));
    await waitFor(() => expect(box.requests).toHaveLength(1));

    const leaving = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(leaving);
    expect(leaving.defaultPrevented).toBe(true);
    expect(leaving.returnValue).toBe(LEAVE_WHILE_UPLOADING);

    await act(async () => box.requests[0]!.answer({ status: 200, statusText: "OK", body: "{}" }));
    await screen.findAllByRole("button", { name: "Upload Files" });
    const later = new Event("beforeunload", { cancelable: true });
    window.dispatchEvent(later);
    expect(later.defaultPrevented).toBe(false);
  });
});

describe("useUpload", () => {
  it("fails outside an UploadProvider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    function Reader() {
      useUpload();
      return null;
    }
    expect(() => render(<Reader />)).toThrow("useUpload must be used within an UploadProvider");
  });
});
