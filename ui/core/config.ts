// Endpoint configuration and build stamp, fixed once when the interface loads.

/** Removes every trailing "/" from a URL text. */
export function normalizeUrl(url: string): string {
  return url.replace(/\/+$/, "");
}

export interface EndpointConfig {
  readonly authServerUrl: string;
  readonly authApiUrl: string;
  readonly jwtValidationUrl: string;
}

export function createEndpointConfig(authServerBase: string): EndpointConfig {
  const authServerUrl = normalizeUrl(authServerBase);
  return Object.freeze({
    authServerUrl,
    authApiUrl: `${authServerUrl}/api/auth`,
    jwtValidationUrl: `${authServerUrl}/api/jwt`,
  });
}

/**
 * How long the account server gets to answer the session, token validation and one-time-token
 * requests before they count as failed.
 */
export const ACCOUNT_REQUEST_TIMEOUT_MS = 15_000;

export const endpoints: EndpointConfig = createEndpointConfig(__ORVANTA_BUILD__.authServerUrl);

export interface BuildStamp {
  readonly version: string;
  readonly buildTime: string;
  readonly buildCommit: string;
}

export const buildStamp: BuildStamp = Object.freeze({
  version: __ORVANTA_BUILD__.version,
  buildTime: __ORVANTA_BUILD__.buildTime,
  buildCommit: __ORVANTA_BUILD__.buildCommit,
});

/** The box's default local network name (mDNS), a build setting. */
export const boxNetworkName: string = __ORVANTA_BUILD__.boxNetworkName;

/** Where the box is reached when nothing is stored: plain HTTP to its local network name. */
export const defaultBoxAddress: string = normalizeUrl(`http://${boxNetworkName}`);

export const logoUrl: string = __ORVANTA_BUILD__.logoUrl;

/** Base address of the privacy and terms pages (a build setting); empty when there are none. */
export const legalUrl: string = normalizeUrl(__ORVANTA_BUILD__.legalUrl.trim());

export type LegalPage = "privacy" | "terms" | "terms-of-service";

/**
 * The address of a legal page in a language: the base, the language and the page
 * ("…/it/privacy"); an empty text when no base is configured, and a screen then shows no link.
 */
export function legalPageUrl(language: "it" | "en", page: LegalPage, base: string = legalUrl): string {
  return base === "" ? "" : `${base}/${language}/${page}`;
}

export const BOX_ADDRESS_KEY = "boxAddress";

/** The stored box address when it is a non-empty text, otherwise the default. */
export function initialBoxAddress(storage: Pick<Storage, "getItem"> = localStorage): string {
  let stored: string | null = null;
  try {
    stored = storage.getItem(BOX_ADDRESS_KEY);
  } catch {
    stored = null;
  }
  return stored !== null && stored !== "" ? stored : defaultBoxAddress;
}
