// The storage uploader: a file goes straight to the box's object storage through a one-time signed
// address. The caller records the returned key in its own record; the box learns of the object only
// from that record. One attempt, no progress; every failure is `false`, never an exception.

import { useCallback } from "react";
import type { CallClient } from "./call-client";
import { useCallClient } from "./call-context";
import { storageApi } from "./procedures/storage";

export interface StoredObject {
  /** `path` followed by `name`: the only reference to the stored object. */
  key: string;
}

export type UploadToStorage = (file: Blob, name: string, path: string) => Promise<StoredObject | false>;

/** Sends `file` to storage under `path` + `name` (`path` ends with "/"). */
export async function uploadToStorage(
  client: CallClient,
  file: Blob,
  name: string,
  path: string,
  send: typeof fetch = fetch,
): Promise<StoredObject | false> {
  try {
    const signed = await storageApi.generateV4UploadSignedUrl.call(client, { name, path, contentType: file.type });
    if (!signed?.url) return false;
    // The signed address carries the authorisation: no other header than the content type.
    const res = await send(signed.url, {
      method: signed.method || "PUT",
      headers: { "Content-Type": file.type },
      body: file,
    });
    if (!res.ok) return false;
    return { key: path + name };
  } catch (err) {
    console.error("Upload to storage failed:", err);
    return false;
  }
}

/** The storage uploader bound to the current call client. */
export function useUpload(): UploadToStorage {
  const client = useCallClient();
  return useCallback((file, name, path) => uploadToStorage(client, file, name, path), [client]);
}
