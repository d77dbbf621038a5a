import type { IncomingHttpHeaders } from "node:http";
import type { Identity } from "../wire/trpc.js";
import { TokenError, type OneTimeTokens, type SignInTokens } from "./tokens.js";

export class AuthError extends Error {}

export interface UserDirectory {
  identity(userId: string): Identity | undefined;
}

const MISSING =
  "Authentication required: send the sign-in token in the jwt-token header or a one-time token as Bearer authorization";

/**
 * The rule both servers apply to procedure calls and box requests: the header
 * `jwt-token` with a sign-in token, or `Authorization: Bearer` with a one-time
 * token, which is spent by this request.
 */
export class RequestAuthenticator {
  constructor(
    private readonly signIn: SignInTokens,
    private readonly oneTime: OneTimeTokens,
    private readonly users: UserDirectory,
  ) {}

  async authenticate(headers: IncomingHttpHeaders): Promise<Identity> {
    const jwt = headers["jwt-token"];
    if (typeof jwt === "string" && jwt.trim() !== "") return this.#fromSignInToken(jwt.trim());
    const authorization = headers.authorization;
    if (typeof authorization === "string" && authorization.trim() !== "") {
      const match = /^Bearer\s+(\S+)\s*$/i.exec(authorization);
      if (!match) throw new AuthError("Unsupported authorization: expected Bearer and a one-time token");
      const userId = this.oneTime.consume(match[1]!);
      if (!userId) throw new AuthError("Invalid, expired or already used one-time token");
      return this.#known(userId);
    }
    throw new AuthError(MISSING);
  }

  async #fromSignInToken(token: string): Promise<Identity> {
    try {
      const claims = await this.signIn.verify(token);
      return this.#known(claims.userId);
    } catch (err) {
      if (err instanceof TokenError) throw new AuthError(err.message);
      throw err;
    }
  }

  #known(userId: string): Identity {
    const identity = this.users.identity(userId);
    if (!identity) throw new AuthError("Invalid token: the user no longer exists");
    return identity;
  }
}
