/// <reference types="vitest/config" />
import { execFileSync } from "node:child_process";
import { fileURLToPath } from "node:url";
import react from "@vitejs/plugin-react";
import tailwindcss from "@tailwindcss/vite";
import { defineConfig } from "vite";

const root = fileURLToPath(new URL(".", import.meta.url));

// Build settings: fixed when the interface is built. The defaults are the demo build's,
// which talks to devbox on loopback (see README).
function setting(name: string, fallback: string): string {
  const value = process.env[name];
  return value !== undefined && value !== "" ? value : fallback;
}

function git(args: string[]): string | undefined {
  try {
    return execFileSync("git", args, { cwd: root, stdio: ["ignore", "pipe", "ignore"] })
      .toString()
      .trim();
  } catch {
    return undefined;
  }
}

// The build time is the commit's (or SOURCE_DATE_EPOCH's), never the clock's: the same sources
// give byte-identical assets, so the host's build can tell that nothing changed.
function buildTime(): string {
  const epoch = process.env.SOURCE_DATE_EPOCH ?? git(["log", "-1", "--format=%ct"]) ?? "0";
  const seconds = /^\d+$/.test(epoch) ? Number(epoch) : 0;
  return new Date(seconds * 1000).toISOString().replace(/\.\d{3}Z$/, "Z");
}

function buildCommit(): string {
  const fromEnv = process.env.ORVANTA_BUILD_COMMIT;
  if (fromEnv && /^[0-9a-f]{40}$/.test(fromEnv)) return fromEnv;
  return git(["rev-parse", "HEAD"]) ?? "0".repeat(40);
}

const buildSettings = {
  authServerUrl: setting("ORVANTA_AUTH_SERVER_URL", "http://127.0.0.1:3002"),
  boxNetworkName: setting("ORVANTA_BOX_NETWORK_NAME", "localhost:3001"),
  logoUrl: setting("ORVANTA_LOGO_URL", "/icons/logo.svg"),
  // Where the privacy and terms pages live (devbox serves them under /legal of its account
  // server); unset, the interface shows no legal links.
  legalUrl: process.env.ORVANTA_LEGAL_URL ?? "",
  version: "2.1.0",
  buildTime: buildTime(),
  buildCommit: buildCommit(),
};

export default defineConfig({
  root,
  publicDir: "assets",
  plugins: [react(), tailwindcss()],
  resolve: { alias: { "@": root } },
  define: { __ORVANTA_BUILD__: JSON.stringify(buildSettings) },
  server: { port: 1420, strictPort: true },
  build: { outDir: "dist", emptyOutDir: true, sourcemap: false, chunkSizeWarningLimit: 1500 },
  test: {
    environment: "happy-dom",
    include: ["**/*.test.{ts,tsx}"],
    exclude: ["node_modules/**", "dist/**"],
    setupFiles: ["./test-setup.ts"],
    // Above the page waits' own limit (test-setup.ts), so a slow wait fails as itself.
    testTimeout: 15_000,
  },
});
