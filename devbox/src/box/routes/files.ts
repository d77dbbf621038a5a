import { TRPCError } from "@trpc/server";
import { getHTTPStatusCodeFromError } from "@trpc/server/http";
import { timingSafeEqual } from "node:crypto";
import { createReadStream, mkdirSync, readFileSync, realpathSync, renameSync, statSync, writeFileSync } from "node:fs";
import type { IncomingMessage, ServerResponse } from "node:http";
import { join, sep } from "node:path";
import { z } from "zod";
import { AuthError, type RequestAuthenticator } from "../../account/authenticate.js";
import { HttpError, readJson, requireJsonContentType, sendJson, type Route } from "../../http/app.js";
import { readMultipart } from "../../http/multipart.js";
import { OBJECT_ID } from "../../random.js";
import type { Identity } from "../../wire/trpc.js";
import { FileLinkError } from "../fileLinks.js";
import { cleanRelativePath, COLLECTION_ROOT, contentTypeOf, PathError, resolveInTree } from "../files.js";
import type { BoxServices } from "../services.js";
import { checkMediaType, parseKey, StorageError } from "../storage.js";

export interface FileRouteOptions {
  readonly authenticator: RequestAuthenticator;
  readonly maxUploadBytes: number;
}

const MAX_FILES_PER_UPLOAD = 100;
const UPLOAD_PATH = /^\/api\/files\/(?<id>[0-9a-f]{24})\/(?<name>[^/]+)$/;

export async function authenticated(authenticator: RequestAuthenticator, req: IncomingMessage): Promise<Identity> {
  try {
    return await authenticator.authenticate(req.headers);
  } catch (err) {
    if (err instanceof AuthError) {
      req.resume();
      throw new HttpError(401, err.message);
    }
    throw err;
  }
}

/** Runs a check written for procedures (permissions) and turns its refusal into an HTTP answer. */
export function asHttp<T>(check: () => T): T {
  try {
    return check();
  } catch (err) {
    if (err instanceof TRPCError) throw new HttpError(getHTTPStatusCodeFromError(err), err.message);
    throw err;
  }
}

/** A file name safe to store and show: the last path segment, without control characters. */
function displayName(filename: string): string {
  const base = filename
    .replace(/\\/g, "/")
    .split("/")
    .pop()!
    .split("")
    .filter((c) => c.charCodeAt(0) > 0x1f && c !== "\u007f")
    .join("")
    .trim();
  return (base === "." || base === ".." ? "" : base).slice(0, 255) || "file";
}

function mediaType(sent: string, name: string): string {
  try {
    const type = checkMediaType(sent);
    return type === "application/octet-stream" ? contentTypeOf(name) : type;
  } catch {
    return contentTypeOf(name);
  }
}

/** Headers for serving a stored file: shown, never run, so uploaded HTML or SVG cannot script the box's origin. */
function fileHeaders(contentType: string, size: number, name: string): Record<string, string> {
  const inline = /^(image\/(png|jpeg|gif|webp|svg\+xml)|application\/pdf|text\/plain)$/.test(contentType);
  return {
    "Content-Type": contentType,
    "Content-Length": String(size),
    "Cache-Control": "private, max-age=3600",
    "X-Content-Type-Options": "nosniff",
    "Content-Security-Policy": "sandbox",
    "Content-Disposition": `${inline ? "inline" : "attachment"}; filename*=UTF-8''${encodeURIComponent(name)}`,
  };
}

function serveFile(req: IncomingMessage, res: ServerResponse, file: string, headers: Record<string, string>): void {
  res.writeHead(200, headers);
  if (req.method === "HEAD") return void res.end();
  const stream = createReadStream(file);
  stream.on("error", () => res.destroy());
  stream.pipe(res);
}

/**
 * The path of a box file from the address "/files" + absolute path: every
 * segment decoded and checked, so no encoded dot, slash or NUL can step out.
 */
export function treePathOf(path: string): { collectionId: string; relPath: string } {
  const raw = path
    .slice("/files".length)
    .split("/")
    .filter((s) => s !== "");
  let segments: string[];
  try {
    segments = raw.map((s) => decodeURIComponent(s));
  } catch {
    throw new HttpError(400, "The file path is not valid percent-encoding");
  }
  // eslint-disable-next-line no-control-regex
  if (segments.some((s) => s === "." || s === ".." || /[/\\\u0000-\u001f]/.test(s)))
    throw new HttpError(400, "The file path is not valid");
  if (`/${segments[0] ?? ""}` !== COLLECTION_ROOT || segments.length < 3)
    throw new HttpError(404, "No such file on the box");
  return { collectionId: segments[1]!, relPath: segments.slice(2).join("/") };
}

/** The file on disk, refusing anything (a symbolic link included) that ends up outside the box's file tree. */
function diskFileInTree(root: string, treePath: string): string {
  let real: string;
  try {
    real = realpathSync(resolveInTree(root, treePath));
  } catch {
    throw new HttpError(404, "No such file on the box");
  }
  const realRoot = realpathSync(root);
  if (!real.startsWith(realRoot + sep) || !statSync(real).isFile()) throw new HttpError(404, "No such file on the box");
  return real;
}

const pdfNotice = z.object({
  vectorId: z.string().trim().min(1).max(128),
  fileId: z.string().regex(OBJECT_ID, "fileId must be an identifier from chat.bsonmutation"),
  name: z.string().trim().min(1, "a file name is required").max(255),
});

/**
 * Files into and out of the box: chat attachments (/api/files/upload, served
 * back under /api/files/), ingestion into collections (/api/upload and the
 * stored-document notice /pdf), and a collection's files under /files.
 */
export function fileRoutes(s: BoxServices, opts: FileRouteOptions): Route[] {
  mkdirSync(s.uploadDir, { recursive: true });

  return [
    {
      method: "POST",
      path: "/api/files/upload",
      handler: async ({ req, res }) => {
        const user = await authenticated(opts.authenticator, req);
        const form = await readMultipart(req, { maxBytes: opts.maxUploadBytes, maxFiles: 1 });
        const part = form.files.find((f) => f.field === "file");
        if (!part) throw new HttpError(400, 'The form needs a "file" field holding the file');
        const name = displayName(part.filename);
        const type = mediaType(part.mimeType, name);
        const id = s.ids.next();
        // The key travels in the query, which request logs leave out.
        const key = s.random.bytes(16).toString("hex");
        const target = join(s.uploadDir, id);
        writeFileSync(`${target}.partial`, part.data);
        renameSync(`${target}.partial`, target);
        s.db
          .prepare(
            "INSERT INTO uploads (id, secret, user_id, name, content_type, size, created_at) VALUES (?, ?, ?, ?, ?, ?, ?)",
          )
          .run(id, key, user.id, name, type, part.data.length, s.clock.now());
        sendJson(res, 200, { url: `/api/files/${id}/${encodeURIComponent(name)}?key=${key}`, name, type });
      },
    },
    {
      // Read without a header: the interface shows these in image tags. The address's key holds 128 random bits.
      method: "GET",
      path: UPLOAD_PATH,
      handler: ({ req, res, params, query }) => {
        const row = s.db.prepare("SELECT secret, name, content_type, size FROM uploads WHERE id = ?").get(params.id) as
          { secret: string; name: string; content_type: string; size: number } | undefined;
        const key = Buffer.from(query.get("key") ?? "");
        if (!row || key.length !== row.secret.length || !timingSafeEqual(key, Buffer.from(row.secret)))
          throw new HttpError(404, "No uploaded file at this address");
        serveFile(req, res, join(s.uploadDir, params.id!), fileHeaders(row.content_type, row.size, row.name));
      },
    },
    {
      method: "POST",
      path: "/api/upload",
      handler: async ({ req, res }) => {
        const user = await authenticated(opts.authenticator, req);
        const form = await readMultipart(req, { maxBytes: opts.maxUploadBytes, maxFiles: MAX_FILES_PER_UPLOAD });
        const collectionId = form.fields.collection?.trim();
        if (!collectionId) throw new HttpError(400, 'The form needs a "collection" field naming the collection');
        asHttp(() => s.permissions.require("vector", collectionId, user.id, "editor"));
        const parts = form.files.filter((f) => f.field === "files" || f.field === "file");
        if (parts.length === 0) throw new HttpError(400, 'The form needs at least one "files" field holding a file');
        const clientId = (form.fields.client_id || form.fields.file_id || "").trim().slice(0, 128) || null;
        // Every name is checked before anything is stored, so a bad one leaves nothing half-done.
        const named = parts.map((p) => {
          try {
            return { part: p, relPath: cleanRelativePath(p.filename) };
          } catch (err) {
            if (err instanceof PathError) throw new HttpError(400, err.message);
            throw err;
          }
        });
        // A file stored at a path already holding one takes its place; the answer says so.
        const stored = named.map(({ part, relPath }) => {
          const row = s.processing.addFile({
            collectionId,
            relPath,
            data: part.data,
            contentType: mediaType(part.mimeType, relPath),
            clientId,
            uploadedBy: user.id,
          });
          return {
            id: row.id,
            name: relPath.slice(relPath.lastIndexOf("/") + 1),
            path: `${COLLECTION_ROOT}/${collectionId}/${relPath}`,
            client_id: row.client_id ?? row.id,
            replaced: row.replaced,
          };
        });
        sendJson(res, 200, {
          success: true,
          collection: collectionId,
          is_chat_upload: form.fields.is_chat_upload === "true",
          files: stored,
        });
      },
    },
    {
      method: "POST",
      path: "/pdf",
      handler: async ({ req, res }) => {
        const user = await authenticated(opts.authenticator, req);
        requireJsonContentType(req);
        const parsed = pdfNotice.safeParse(await readJson(req, 16 * 1024));
        if (!parsed.success)
          throw new HttpError(
            400,
            `Invalid request: ${parsed.error.issues.map((i) => `${i.path.join(".") || "body"}: ${i.message}`).join("; ")}`,
          );
        const { vectorId, fileId, name } = parsed.data;
        asHttp(() => s.permissions.require("vector", vectorId, user.id, "editor"));
        let relPath: string;
        let object;
        try {
          relPath = cleanRelativePath(displayName(name));
          // A name that could not have been stored (a folder in it, "..") is refused, not looked up.
          const key = `pdfs/${vectorId}-${fileId}-${name}`;
          parseKey(key);
          object = s.storage.get(key);
        } catch (err) {
          if (err instanceof PathError || err instanceof StorageError) throw new HttpError(400, err.message);
          throw err;
        }
        if (!object)
          throw new HttpError(404, "No document is stored under that name: upload it first through its signed address");
        const other = s.db.prepare("SELECT collection_id FROM files WHERE id = ?").get(fileId) as
          { collection_id: string } | undefined;
        if (other && other.collection_id !== vectorId)
          throw new HttpError(409, `The file id ${fileId} already belongs to another collection`);
        const row = s.processing.addFile({
          id: fileId,
          collectionId: vectorId,
          relPath,
          data: readFileSync(object.file),
          contentType: object.contentType,
          clientId: fileId,
          uploadedBy: user.id,
        });
        sendJson(res, 200, { success: true, fileId: row.id, name: relPath, status: row.status });
      },
    },
    {
      // A collection's file, for its members only: with the header of a box request, or at a signed
      // address (vector.fileAddress, a chat's citations) when the user's own viewer opens it.
      method: "GET",
      path: /^\/files\/.+$/,
      handler: async ({ req, res, path, query }) => {
        const { collectionId, relPath } = treePathOf(path);
        let userId: string;
        if (query.has("signature")) {
          try {
            userId = s.links.verify(`${COLLECTION_ROOT}/${collectionId}/${relPath}`, query);
          } catch (err) {
            if (err instanceof FileLinkError) throw new HttpError(403, err.message);
            throw err;
          }
        } else userId = (await authenticated(opts.authenticator, req)).id;
        if (!s.permissions.role("vector", collectionId, userId)) throw new HttpError(404, "No such file on the box");
        const row = s.db
          .prepare("SELECT rel_path, content_type, size_bytes FROM files WHERE collection_id = ? AND rel_path = ?")
          .get(collectionId, relPath) as { rel_path: string; content_type: string; size_bytes: number } | undefined;
        if (!row) throw new HttpError(404, "No such file on the box");
        const file = diskFileInTree(s.fileRoot, `${COLLECTION_ROOT}/${collectionId}/${relPath}`);
        const size = statSync(file).size;
        serveFile(req, res, file, fileHeaders(row.content_type, size, relPath.slice(relPath.lastIndexOf("/") + 1)));
      },
    },
  ];
}
