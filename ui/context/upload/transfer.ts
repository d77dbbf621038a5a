// One ingestion request: a multipart form posted to the box's "/api/upload" with the authentication
// header of every box request. XMLHttpRequest rather than fetch, because only it reports the bytes
// sent while the body is still going out.

import { createAuthenticatedSubmitOptions, DEFAULT_REQUEST_TIMEOUT_MS } from "@/core/api/auth";

export interface IngestionAnswer {
  status: number;
  statusText: string;
  body: string;
}

export interface IngestionRequest {
  url: string;
  form: FormData;
  /** The sign-in token, or nothing for a one-time token. */
  jwtToken?: string | null;
  /** Share of the body sent, 0..1. */
  onProgress: (fraction: number) => void;
}

/** Sends one form; resolves with any answer, rejects on network failure, time-out or abort. */
export type SendIngestion = (request: IngestionRequest) => Promise<IngestionAnswer>;

/** The request ran into the 20-minute limit (or was stopped) before an answer arrived. */
export class UploadAbortedError extends Error {
  constructor(reason: string) {
    super(reason);
    this.name = "AbortError";
  }
}

export function isAbortError(error: unknown): boolean {
  return error instanceof Error && (error.name === "AbortError" || error.name === "TimeoutError");
}

export type XhrFactory = () => XMLHttpRequest;

/** The ingestion transport of the web view; `createXhr` is for tests. */
export function createXhrSender(
  createXhr: XhrFactory = () => new XMLHttpRequest(),
  timeoutMs: number = DEFAULT_REQUEST_TIMEOUT_MS,
): SendIngestion {
  return async ({ url, form, jwtToken, onProgress }) => {
    const { headers } = await createAuthenticatedSubmitOptions(jwtToken, {});
    return new Promise<IngestionAnswer>((resolve, reject) => {
      const xhr = createXhr();
      xhr.open("POST", url);
      // The box's cookies go along, as with every authenticated box request.
      xhr.withCredentials = true;
      xhr.timeout = timeoutMs;
      for (const [name, value] of Object.entries(headers)) xhr.setRequestHeader(name, value);
      xhr.upload.onprogress = (event) => {
        if (event.lengthComputable && event.total > 0) onProgress(event.loaded / event.total);
      };
      xhr.onload = () => resolve({ status: xhr.status, statusText: xhr.statusText, body: xhr.responseText });
      // The platform gives no reason for a failed connection; the controller's fixed text stands in.
      xhr.onerror = () => reject(new Error(""));
      xhr.ontimeout = () => reject(new UploadAbortedError("The upload took longer than the time limit"));
      xhr.onabort = () => reject(new UploadAbortedError("The upload was stopped"));
      xhr.send(form);
    });
  };
}
