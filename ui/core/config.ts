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
