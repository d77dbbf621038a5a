import { createReadStream } from "node:fs";
import { HttpError, readBody, sendJson, type Request, type Route } from "../../http/app.js";
import type { BoxServices } from "../services.js";
import { checkMediaType, StorageError } from "../storage.js";

const OBJECT_PATH = /^\/storage\/(?<prefix>[^/]+)\/(?<name>[^/]+)$/;

function keyOf(r: Request): string {
  try {
    return `${r.params.prefix}/${decodeURIComponent(r.params.name!)}`;
  } catch {
    throw new HttpError(400, "Malformed object name");
  }
}

function refuse(err: unknown): never {
  if (err instanceof StorageError) throw new HttpError(403, err.message);
  throw err;
}

/** The object storage behind signed addresses: one PUT per upload address, GET with a read address. */
export function storageRoutes(s: BoxServices, maxUploadBytes: number): Route[] {
  return [
    {
      method: "PUT",
      path: OBJECT_PATH,
      handler: async (r) => {
        const key = keyOf(r);
        let signed: { contentType: string };
        try {
          signed = s.storage.verify("PUT", key, r.query);
        } catch (err) {
          r.req.resume();
          refuse(err);
        }
        let sent: string;
        try {
          sent = checkMediaType(r.req.headers["content-type"] ?? "");
        } catch {
          sent = "(invalid)";
        }
        if (sent !== signed.contentType) {
          r.req.resume();
          throw new HttpError(403, `This address was signed for Content-Type ${signed.contentType}`);
        }
        const data = await readBody(r.req, maxUploadBytes);
        const stored = s.storage.put(key, signed.contentType, data, r.query);
        sendJson(r.res, 200, { key: stored.key, size: stored.size, contentType: stored.contentType });
      },
    },
    {
      method: "GET",
      path: OBJECT_PATH,
      handler: (r) => {
        const key = keyOf(r);
        try {
          s.storage.verify("GET", key, r.query);
        } catch (err) {
          refuse(err);
        }
        const object = s.storage.get(key);
        if (!object) throw new HttpError(404, "No object is stored under this key");
        r.res.writeHead(200, {
          "Content-Type": object.contentType,
          "Content-Length": String(object.size),
          "Cache-Control": "private, max-age=3600",
          "X-Content-Type-Options": "nosniff",
          // Stored files are shown, never run: uploaded HTML cannot script the box's origin.
          "Content-Security-Policy": "sandbox",
        });
        if (r.method === "HEAD") return void r.res.end();
        const stream = createReadStream(object.file);
        // A file gone from the disk ends the answer early rather than the process.
        stream.on("error", () => r.res.destroy());
        stream.pipe(r.res);
      },
    },
  ];
}
