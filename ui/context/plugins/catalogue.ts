// The catalogue of known tool servers, the interface's own "/mcp-configs.json", read once per page.
import { useEffect, useState } from "react";
import type { Catalogue } from "./logic";

let loading: Promise<Catalogue> | undefined;

function loadCatalogue(): Promise<Catalogue> {
  loading ??= fetch("/mcp-configs.json")
    .then(async (response) => {
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      const body = (await response.json()) as { servers?: Catalogue };
      return body.servers ?? {};
    })
    .catch((error: unknown) => {
      loading = undefined;
      throw error;
    });
  return loading;
}

/** The catalogue's servers; empty until loaded, and when it cannot be loaded. */
export function useCatalogue(): Catalogue {
  const [catalogue, setCatalogue] = useState<Catalogue>({});
  useEffect(() => {
    let live = true;
    loadCatalogue().then(
      (servers) => live && setCatalogue(servers),
      (error: unknown) => console.error("Failed to load MCP configs:", error),
    );
    return () => {
      live = false;
    };
  }, []);
  return catalogue;
}
