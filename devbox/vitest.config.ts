import { defineConfig } from "vitest/config";

export default defineConfig({
  test: {
    include: ["test/**/*.test.ts", "src/**/*.test.ts"],
    environment: "node",
    // Every suite starts its own devbox on free ports; nothing here may hang.
    testTimeout: 10_000,
    hookTimeout: 10_000,
    pool: "forks",
  },
});
