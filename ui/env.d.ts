/// <reference types="vite/client" />

interface OrvantaBuildSettings {
  authServerUrl: string;
  boxNetworkName: string;
  logoUrl: string;
  legalUrl: string;
  version: string;
  buildTime: string;
  buildCommit: string;
}

declare const __ORVANTA_BUILD__: OrvantaBuildSettings;
