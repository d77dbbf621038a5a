// The session client: better-auth's client for the account server's authentication service
// ("/api/auth"). Besides the cookies of the account server it carries a bearer token of its own:
// every reply with "set-auth-token" replaces the one kept under `bearer_token`, and every request
// sends the kept one. The magic-link, organization, user-administration and e-mail code
// extensions are configured with the account server's role tables; no screen calls them yet.
// The application loads this module on first use, through `loadSessionClient` (account-session.ts).

import { createAuthClient } from "better-auth/react";
import {
  adminClient,
  emailOTPClient,
  magicLinkClient,
  oneTimeTokenClient,
  organizationClient,
} from "better-auth/client/plugins";
import { createAccessControl } from "better-auth/plugins/access";
import { ACCOUNT_REQUEST_TIMEOUT_MS } from "@/core/config";
import type { OneTimeTokenReply } from "@/core/api/one-time-token";
import { keepBearerToken, readBearerToken } from "./bearer-token";

export { BEARER_TOKEN_KEY } from "./bearer-token";
// Tests put their own account server's client in place through the application's loader.
export { setSessionClient } from "./account-session";

const organizationAccess = createAccessControl({
  organization: ["update", "delete"],
  member: ["create", "update", "delete"],
  invitation: ["create", "cancel"],
  team: ["create", "update", "delete"],
} as const);

/** The account server's organization roles. */
export const organizationRoles = {
  owner: organizationAccess.newRole({
    organization: ["update", "delete"],
    member: ["create", "update", "delete"],
    invitation: ["create", "cancel"],
    team: ["create", "update", "delete"],
  }),
  admin: organizationAccess.newRole({
    organization: ["update"],
    member: ["create", "update", "delete"],
    invitation: ["create", "cancel"],
    team: ["create", "update", "delete"],
  }),
  member: organizationAccess.newRole({}),
};

const userAdminAccess = createAccessControl({
  user: ["create", "list", "set-role", "ban", "impersonate", "delete", "set-password"],
  session: ["list", "revoke", "delete"],
} as const);

/** The account server's user-administration roles. */
export const userAdminRoles = {
  admin: userAdminAccess.newRole({
    user: ["create", "list", "set-role", "ban", "impersonate", "delete", "set-password"],
    session: ["list", "revoke", "delete"],
  }),
  user: userAdminAccess.newRole({}),
};

/** A session client for the authentication service at `authApiUrl`; every request ends after `timeoutMs`. */
export function createSessionClient(authApiUrl: string, timeoutMs: number = ACCOUNT_REQUEST_TIMEOUT_MS) {
  return createAuthClient({
    baseURL: authApiUrl,
    fetchOptions: {
      credentials: "include",
      timeout: timeoutMs,
      // Looked up per request, so a test's replacement of the global fetch is seen.
      customFetchImpl: (input, init) => fetch(input, init),
      // Sent on every request, empty when none is kept yet.
      onRequest: (context) => {
        context.headers.set("authorization", `Bearer ${readBearerToken()}`);
        return context;
      },
      onResponse: (context) => keepBearerToken(context.response),
    },
    plugins: [
      magicLinkClient(),
      organizationClient({ ac: organizationAccess, roles: organizationRoles }),
      adminClient({ ac: userAdminAccess, roles: userAdminRoles }),
      emailOTPClient(),
      oneTimeTokenClient(),
    ],
  });
}

export type SessionClient = ReturnType<typeof createSessionClient>;

/** The session client's one-time-token operation; resolves to the reply or fails. */
export async function generateOneTimeToken(client: SessionClient): Promise<OneTimeTokenReply> {
  const { data, error } = await client.$fetch<OneTimeTokenReply>("/one-time-token/generate", { method: "GET" });
  if (error) throw new Error(`One-time token request failed: ${error.status} ${error.statusText}`);
  return data ?? {};
}
