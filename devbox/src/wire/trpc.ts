import { initTRPC, TRPCError } from "@trpc/server";
import type { ServerResponse } from "node:http";
import { TRPC_ERROR_CODES_BY_KEY } from "@trpc/server/rpc";
import { getHTTPStatusCodeFromError } from "@trpc/server/http";
import { ZodError } from "zod";
import { decodeEnvelope, encodeEnvelope, EnvelopeError } from "./envelope.js";

/** Who is calling: known from the request's token before any procedure runs. */
export interface Identity {
  readonly id: string;
  readonly name: string;
  readonly email: string;
}

export interface Context {
  readonly user: Identity;
  /** Runs before every procedure with its path; a throw fails that call alone. */
  readonly beforeCall?: (path: string) => void;
}

/** Stands in for an input whose envelope could not be read, so only that call fails. */
class MalformedInput {
  constructor(readonly message: string) {}
}

const transformer = {
  input: {
    serialize: encodeEnvelope,
    deserialize: (raw: unknown): unknown => {
      try {
        return decodeEnvelope(raw);
      } catch (err) {
        if (err instanceof EnvelopeError) return new MalformedInput(err.message);
        throw err;
      }
    },
  },
  output: { serialize: encodeEnvelope, deserialize: decodeEnvelope },
};

function describeZodError(error: ZodError): string {
  const parts = error.issues.map((issue) => {
    const where = issue.path.length > 0 ? `${issue.path.map(String).join(".")}: ` : "";
    return `${where}${issue.message}`;
  });
  return parts.join("; ");
}

const t = initTRPC.context<Context>().create({
  transformer,
  isDev: false,
  errorFormatter({ shape, error }) {
    if (error.cause instanceof ZodError) {
      return { ...shape, message: describeZodError(error.cause) };
    }
    return shape;
  },
});

export const router = t.router;

/** Every procedure first refuses an unreadable envelope, whether or not it takes input. */
export const procedure = t.procedure.use(async (opts) => {
  const raw = await opts.getRawInput();
  if (raw instanceof MalformedInput) throw new TRPCError({ code: "BAD_REQUEST", message: raw.message });
  opts.ctx.beforeCall?.(opts.path);
  return opts.next();
});

export type ErrorCode = keyof typeof TRPC_ERROR_CODES_BY_KEY;

export function fail(code: ErrorCode, message: string): never {
  throw new TRPCError({ code, message });
}

/** A reply for the whole request, in the same shape as an error item: the client applies it to every call. */
export function sendRequestError(
  res: ServerResponse,
  code: ErrorCode,
  message: string,
  headers: Record<string, string> = {},
): void {
  const error = new TRPCError({ code, message });
  const httpStatus = getHTTPStatusCodeFromError(error);
  const shape = { message, code: TRPC_ERROR_CODES_BY_KEY[code], data: { code, httpStatus } };
  res.writeHead(httpStatus, { "Content-Type": "application/json", "Cache-Control": "no-store", ...headers });
  res.end(JSON.stringify({ error: encodeEnvelope(shape) }));
}

/** The error code a status is answered with, for the codes tRPC knows; undefined for any other status. */
export function codeForStatus(status: number): ErrorCode | undefined {
  for (const code of Object.keys(TRPC_ERROR_CODES_BY_KEY) as ErrorCode[]) {
    if (code === "PARSE_ERROR") continue;
    if (getHTTPStatusCodeFromError(new TRPCError({ code })) === status) return code;
  }
  return undefined;
}
