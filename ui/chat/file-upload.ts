// Sending an attached file to the box, and sending a document into its temporary collection.

import { authenticatedRequest } from "@/core/api/auth";
import { exceedsUploadLimit, TOO_LARGE_REASON } from "@/core/box/upload-limit";
import { toast } from "@/core/shell/toast";

export interface UploadedFile {
  url: string;
  name: string;
  contentType: string;
}

function filled(value: unknown): value is string {
  return typeof value === "string" && value !== "";
}

/** Uploads one file; every outcome is shown as a toast. Returns the attachment, or none. */
export async function uploadFile(
  file: File,
  boxAddress: string,
  token: string | null | undefined,
): Promise<UploadedFile | null> {
  if (!boxAddress || !token) {
    toast.error("Missing authentication credentials");
    return null;
  }
  if (exceedsUploadLimit(file)) {
    toast.error(`${file.name}: ${TOO_LARGE_REASON}`);
    return null;
  }
  const form = new FormData();
  form.append("file", file);
  try {
    const response = await authenticatedRequest(`${boxAddress}/api/files/upload`, {
      method: "POST",
      body: form,
      credentials: "include",
      jwtToken: token,
    });
    if (response.ok) {
      const body = (await response.json()) as Record<string, unknown> | null;
      const { url, name, type } = body ?? {};
      if (!filled(url) || !filled(name) || !filled(type)) {
        console.error("Missing required fields in response:", body);
        toast.error("Upload succeeded but received incomplete data");
        return null;
      }
      toast.success(`File ${name} uploaded successfully`);
      return { url, name, contentType: type };
    }
    let message: string;
    try {
      const body = (await response.json()) as { error?: unknown } | null;
      message = filled(body?.error) ? body.error : "Upload failed";
    } catch {
      message = `Upload failed: ${response.statusText || "Server error"}`;
    }
    console.error("Upload failed:", message);
    toast.error(message);
    return null;
  } catch (error) {
    console.error("Upload error:", error);
    toast.error(error instanceof Error && error.message ? error.message : "Failed to upload file");
    return null;
  }
}

/** Posts a document into a collection for indexing, under the attachment's client id. */
export async function sendToCollection(
  file: Blob,
  fileName: string,
  collection: string,
  clientId: string,
  boxAddress: string,
  token: string | null | undefined,
): Promise<void> {
  const form = new FormData();
  form.append("collection", collection);
  form.append("files", file, fileName);
  form.append("client_id", clientId);
  form.append("is_chat_upload", "true");
  const response = await authenticatedRequest(`${boxAddress}/api/upload`, {
    method: "POST",
    body: form,
    credentials: "include",
    jwtToken: token,
  });
  if (!response.ok) throw new Error(`Upload failed: ${response.status} ${response.statusText}`);
}

/**
 * Whether a request failed for want of an answer (the connection was cut, the page went away, the
 * time ran out) rather than by a refusal: the box may have taken the file all the same.
 */
export function answerLost(error: unknown): boolean {
  return error instanceof TypeError || (error instanceof DOMException && error.name === "AbortError");
}

/** The bytes of an uploaded attachment, read back from the box (for a retry after a reload). */
export async function fetchAttachment(
  url: string,
  boxAddress: string,
  token: string | null | undefined,
): Promise<Blob> {
  // The sign-in token goes to the box only, never to an address elsewhere.
  const absolute = /^https?:\/\//.test(url);
  if (absolute && new URL(url).origin !== new URL(boxAddress).origin) throw new Error("Attachment is not on the box");
  const address = absolute ? url : `${boxAddress}${url}`;
  const response = await authenticatedRequest(address, { credentials: "include", jwtToken: token });
  if (!response.ok) throw new Error(`Reading the attachment failed: ${response.status}`);
  return response.blob();
}
