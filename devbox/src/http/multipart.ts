import busboy from "busboy";
import type { IncomingMessage } from "node:http";
import { HttpError, refuseByLength } from "./app.js";

export interface UploadedPart {
  field: string;
  filename: string;
  mimeType: string;
  data: Buffer;
}

export interface MultipartBody {
  fields: Record<string, string>;
  files: UploadedPart[];
}

export interface MultipartLimits {
  /** Largest accepted file, and of all files together. */
  maxBytes: number;
  maxFiles: number;
}

/** Room in a request beside its files: the form's fields and the boundaries between parts. */
export const FORM_ALLOWANCE_BYTES = 64 * 1024;

/**
 * Reads a whole multipart form into memory, within limits. A form whose declared length
 * (Content-Length) is above the limit and the form's allowance is refused at once, before any
 * of its body is read. Past a limit found while reading (a body sent without a declared length)
 * the rest is drained unread and the request fails with 413 once the client has finished
 * sending, so it reliably sees the answer.
 */
export function readMultipart(req: IncomingMessage, limits: MultipartLimits): Promise<MultipartBody> {
  const type = req.headers["content-type"] ?? "";
  if (!/^multipart\/form-data\b/i.test(type)) {
    req.resume();
    return Promise.reject(new HttpError(415, "Content-Type must be multipart/form-data"));
  }
  const refused = refuseByLength(req, limits.maxBytes + FORM_ALLOWANCE_BYTES, tooLarge(limits.maxBytes).message);
  if (refused) return Promise.reject(refused);
  return new Promise((resolve, reject) => {
    let parser: busboy.Busboy;
    try {
      parser = busboy({
        headers: req.headers,
        limits: {
          fileSize: limits.maxBytes,
          files: limits.maxFiles,
          fields: 50,
          fieldSize: 64 * 1024,
          parts: limits.maxFiles + 50,
        },
        defParamCharset: "utf8",
        // Folder uploads carry sub-folders in the part's file name; they are checked before use.
        preservePath: true,
      });
    } catch {
      req.resume();
      return reject(new HttpError(400, "The multipart form is malformed: the boundary is missing"));
    }
    const fields: Record<string, string> = {};
    const files: UploadedPart[] = [];
    let failure: HttpError | undefined;
    let total = 0;
    parser.on("field", (name, value, info) => {
      if (info.valueTruncated) failure ??= new HttpError(413, `The form field "${name}" is too long`);
      fields[name] = value;
    });
    parser.on("file", (field, stream, info) => {
      const chunks: Buffer[] = [];
      stream.on("data", (chunk: Buffer) => {
        total += chunk.length;
        if (total > limits.maxBytes) failure ??= tooLarge(limits.maxBytes);
        if (!failure) chunks.push(chunk);
      });
      stream.on("limit", () => {
        failure ??= tooLarge(limits.maxBytes);
      });
      stream.on("close", () => {
        if (!failure)
          files.push({ field, filename: info.filename ?? "", mimeType: info.mimeType, data: Buffer.concat(chunks) });
      });
    });
    parser.on("filesLimit", () => {
      failure ??= new HttpError(413, `Too many files: at most ${limits.maxFiles} per request`);
    });
    parser.on("error", () => {
      const error = (failure ??= new HttpError(400, "The multipart form is malformed"));
      req.unpipe(parser);
      req.resume();
      req.on("end", () => reject(error));
    });
    parser.on("close", () => (failure ? reject(failure) : resolve({ fields, files })));
    req.pipe(parser);
  });
}

function tooLarge(limit: number): HttpError {
  return new HttpError(413, `The upload is too large: the limit is ${limit} bytes`);
}
