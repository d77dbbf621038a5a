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

// ForceAtlas2's single step on its matrices (the package declares only its graph-level entry points).
declare module "graphology-layout-forceatlas2/iterate.js" {
  export default function iterate(settings: Record<string, unknown>, nodes: Float32Array, edges: Float32Array): void;
}
