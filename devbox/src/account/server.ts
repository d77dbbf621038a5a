import { randomBytes } from "node:crypto";
import type { IncomingMessage, ServerResponse } from "node:http";
import { z } from "zod";
import {
  createApp,
  HttpError,
  readBody,
  readJson,
  requireJsonContentType,
  sendHtml,
  sendJson,
  type Route,
} from "../http/app.js";
import type { CorsPolicy } from "../http/cors.js";
import type { LogSink } from "../log.js";
import { trpcRoutes } from "../wire/routes.js";
import type { RequestAuthenticator } from "./authenticate.js";
import { legalRoutes } from "./legal.js";
import { signedInPage, signInPage } from "./pages.js";
import { identityOf, SESSION_TTL_MS, type AccountStore, type Session, type User } from "./store.js";
import { TokenError, type OneTimeTokens, type SignInTokens } from "./tokens.js";
import type { AccountRouter } from "./userRouter.js";

export const SESSION_COOKIE = "orvanta.session_token";
export const DEEP_LINK_BASE = "orvanta://auth?token=";

export interface AccountServerDeps {
  readonly store: AccountStore;
  readonly signInTokens: SignInTokens;
  readonly oneTimeTokens: OneTimeTokens;
  readonly authenticator: RequestAuthenticator;
  readonly router: AccountRouter;
  readonly cors: CorsPolicy;
  readonly log: LogSink;
  readonly maxBodyBytes: number;
  readonly devRoutes: boolean;
}

const signInForm = z.object({
  name: z.string().trim().min(1, "Inserisci il tuo nome").max(80, "Il nome è troppo lungo"),
  email: z.string().trim().max(254).email("Inserisci un indirizzo e-mail valido"),
});

const devTokenRequest = signInForm.extend({
  ttlSeconds: z
    .number()
    .int()
    .positive()
    .max(365 * 24 * 3600)
    .optional(),
  boxAdress: z.string().max(2048).optional(),
  companyBoxAdress: z.string().max(2048).optional(),
});

export function deepLink(token: string): string {
  return DEEP_LINK_BASE + encodeURIComponent(token);
}

/** The account server: sign-in page, token validation, session service and the `auth.user` procedures. */
export function createAccountApp(deps: AccountServerDeps): (req: IncomingMessage, res: ServerResponse) => void {
  const { store } = deps;
  // Development only: token validation drops the connection unanswered, as an unreachable account
  // server would (set through "/dev/validation").
  let validationSilent = false;

  const currentSession = (req: IncomingMessage): { session: Session; user: User; token: string } | undefined => {
    const token = bearerOf(req) ?? cookieOf(req, SESSION_COOKIE);
    if (!token) return undefined;
    const found = store.findSession(token);
    return found ? { ...found, token } : undefined;
  };

  const routes: Route[] = [
    {
      method: "GET",
      path: "/",
      handler: ({ res }) => {
        const nonce = randomBytes(12).toString("base64");
        sendHtml(res, 200, signInPage(nonce), securityHeaders(nonce));
      },
    },
    {
      method: "POST",
      path: "/sign-in",
      handler: async ({ req, res }) => {
        const nonce = randomBytes(12).toString("base64");
        const form = new URLSearchParams((await readBody(req, 16 * 1024)).toString("utf8"));
        const values = { name: form.get("name") ?? "", email: form.get("email") ?? "" };
        const parsed = signInForm.safeParse(values);
        if (!parsed.success) {
          const message = parsed.error.issues[0]?.message ?? "Dati non validi";
          return sendHtml(res, 400, signInPage(nonce, values, message), securityHeaders(nonce));
        }
        const user = store.signIn(parsed.data.name, parsed.data.email.toLowerCase());
        const { token: sessionToken } = store.createSession(user.id);
        const token = await deps.signInTokens.issue(identityOf(user));
        sendHtml(res, 200, signedInPage(nonce, user.name, deepLink(token), token), {
          ...securityHeaders(nonce),
          "Set-Cookie": sessionCookie(sessionToken, SESSION_TTL_MS / 1000),
        });
      },
    },
    {
      method: "GET",
      path: "/api/jwt",
      handler: async ({ req, res }) => {
        if (validationSilent) return void req.socket.destroy();
        const token = bearerOf(req);
        if (!token) return sendJson(res, 401, { error: "Invalid token: no Bearer token was sent" });
        try {
          const claims = await deps.signInTokens.verify(token);
          const user = store.getUser(claims.userId);
          if (!user) return sendJson(res, 401, { error: "Invalid token: the user no longer exists" });
          sendJson(res, 200, { user });
        } catch (err) {
          if (err instanceof TokenError) return sendJson(res, 401, { error: err.message });
          throw err;
        }
      },
    },
    {
      method: "GET",
      path: "/api/auth/get-session",
      handler: ({ req, res }) => {
        const current = currentSession(req);
        if (!current) return sendJson(res, 200, null);
        sendJson(res, 200, { session: current.session, user: current.user }, { "set-auth-token": current.token });
      },
    },
    {
      method: "POST",
      path: "/api/auth/sign-out",
      handler: async ({ req, res }) => {
        await readBody(req, 16 * 1024);
        const current = currentSession(req);
        if (current) store.deleteSession(current.session.id);
        sendJson(res, 200, { success: true }, { "Set-Cookie": sessionCookie("", 0) });
      },
    },
    {
      method: "GET",
      path: "/api/auth/one-time-token/generate",
      handler: ({ req, res }) => {
        const current = currentSession(req);
        if (!current) return sendJson(res, 401, { error: "No session: sign in first" });
        sendJson(res, 200, { token: deps.oneTimeTokens.issue(current.user.id) }, { "set-auth-token": current.token });
      },
    },
    ...legalRoutes(),
    ...trpcRoutes({ ...deps, logPrefix: "account trpc" }),
  ];

  if (deps.devRoutes) {
    routes.push({
      method: "POST",
      path: "/dev/token",
      handler: async ({ req, res }) => {
        requireJsonContentType(req);
        const parsed = devTokenRequest.safeParse(await readJson(req, 16 * 1024));
        if (!parsed.success)
          throw new HttpError(400, `Invalid request: ${parsed.error.issues.map((i) => i.message).join("; ")}`);
        const { name, email, ttlSeconds, boxAdress, companyBoxAdress } = parsed.data;
        let user = store.signIn(name, email.toLowerCase());
        if (boxAdress !== undefined || companyBoxAdress !== undefined) {
          user = store.updateProfile(user.id, { boxAdress, companyBoxAdress }) ?? user;
        }
        const { token: sessionToken } = store.createSession(user.id);
        const token = await deps.signInTokens.issue(identityOf(user), ttlSeconds);
        sendJson(res, 200, { token, link: deepLink(token), sessionToken, user });
      },
    });
    routes.push({
      method: "POST",
      path: "/dev/validation",
      handler: async ({ req, res }) => {
        requireJsonContentType(req);
        const parsed = z.object({ silent: z.boolean() }).safeParse(await readJson(req, 1024));
        if (!parsed.success) throw new HttpError(400, "Invalid request: send { silent: boolean }");
        validationSilent = parsed.data.silent;
        sendJson(res, 200, { silent: validationSilent });
      },
    });
  }

  return createApp({ name: "account", log: deps.log, cors: deps.cors, exposeHeaders: ["set-auth-token"], routes });
}

function bearerOf(req: IncomingMessage): string | undefined {
  const match = /^Bearer\s+(\S+)\s*$/i.exec(req.headers.authorization ?? "");
  return match?.[1];
}

function cookieOf(req: IncomingMessage, name: string): string | undefined {
  for (const part of (req.headers.cookie ?? "").split(";")) {
    const eq = part.indexOf("=");
    if (eq > 0 && part.slice(0, eq).trim() === name) {
      const value = part.slice(eq + 1).trim();
      return value === "" ? undefined : decodeURIComponent(value);
    }
  }
  return undefined;
}

function sessionCookie(token: string, maxAgeSeconds: number): string {
  return `${SESSION_COOKIE}=${encodeURIComponent(token)}; Path=/; HttpOnly; SameSite=Lax; Max-Age=${Math.floor(maxAgeSeconds)}`;
}

function securityHeaders(nonce: string): Record<string, string> {
  return {
    "Content-Security-Policy": `default-src 'none'; style-src 'nonce-${nonce}'; script-src 'nonce-${nonce}'; form-action 'self'; frame-ancestors 'none'`,
    "Referrer-Policy": "no-referrer",
    "X-Content-Type-Options": "nosniff",
  };
}
