import { createHash, randomBytes } from "node:crypto";
import { errors, jwtVerify, SignJWT } from "jose";
import type { Clock } from "../clock.js";
import type { Identity } from "../wire/trpc.js";

const ISSUER = "orvanta-account";
const AUDIENCE = "orvanta";
export const SIGN_IN_TOKEN_TTL_SECONDS = 30 * 24 * 3600;
export const ONE_TIME_TOKEN_TTL_MS = 3 * 60 * 1000;

export class TokenError extends Error {}

export interface SignInClaims {
  readonly userId: string;
  readonly name: string;
  readonly email: string;
}

/** Signs and checks the sign-in tokens (HS256 JSON Web Tokens) the account server hands out. */
export class SignInTokens {
  constructor(
    private readonly secret: Uint8Array,
    private readonly clock: Clock,
  ) {}

  async issue(user: Identity, ttlSeconds = SIGN_IN_TOKEN_TTL_SECONDS): Promise<string> {
    const iat = Math.floor(this.clock.now() / 1000);
    return new SignJWT({ name: user.name, email: user.email })
      .setProtectedHeader({ alg: "HS256", typ: "JWT" })
      .setSubject(user.id)
      .setIssuer(ISSUER)
      .setAudience(AUDIENCE)
      .setIssuedAt(iat)
      .setExpirationTime(iat + Math.max(1, Math.floor(ttlSeconds)))
      .setJti(randomBytes(12).toString("base64url"))
      .sign(this.secret);
  }

  /** Throws a TokenError whose message says "Token expired" or "Invalid token". */
  async verify(token: string): Promise<SignInClaims> {
    try {
      const { payload } = await jwtVerify(token, this.secret, {
        algorithms: ["HS256"],
        issuer: ISSUER,
        audience: AUDIENCE,
        currentDate: new Date(this.clock.now()),
      });
      if (typeof payload.sub !== "string" || payload.sub === "") throw new TokenError("Invalid token");
      return {
        userId: payload.sub,
        name: typeof payload.name === "string" ? payload.name : "",
        email: typeof payload.email === "string" ? payload.email : "",
      };
    } catch (err) {
      if (err instanceof errors.JWTExpired) throw new TokenError("Token expired");
      throw new TokenError("Invalid token");
    }
  }
}

export function hashToken(token: string): string {
  return createHash("sha256").update(token).digest("hex");
}

export function newOpaqueToken(): string {
  return randomBytes(32).toString("base64url");
}

/**
 * One-time tokens: valid for a single request to either server, for a few
 * minutes. Shared by both servers of the process; only hashes are kept.
 */
export class OneTimeTokens {
  readonly #entries = new Map<string, { userId: string; expiresAt: number }>();

  constructor(private readonly clock: Clock) {}

  issue(userId: string, ttlMs = ONE_TIME_TOKEN_TTL_MS): string {
    this.#sweep();
    const token = newOpaqueToken();
    this.#entries.set(hashToken(token), { userId, expiresAt: this.clock.now() + ttlMs });
    return token;
  }

  /** The user the token was issued to, or undefined; the token is spent either way. */
  consume(token: string): string | undefined {
    const key = hashToken(token);
    const entry = this.#entries.get(key);
    if (!entry) return undefined;
    this.#entries.delete(key);
    return entry.expiresAt > this.clock.now() ? entry.userId : undefined;
  }

  #sweep(): void {
    const now = this.clock.now();
    for (const [key, entry] of this.#entries) if (entry.expiresAt <= now) this.#entries.delete(key);
  }
}
