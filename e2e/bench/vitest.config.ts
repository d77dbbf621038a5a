import { defineConfig } from "vitest/config";

// Browser benchmarks: run by `make bench` only, never by the test suites.
export default defineConfig({
  test: {
    root: __dirname,
    include: ["*.test.ts"],
    environment: "node",
    fileParallelism: false,
    hookTimeout: 300_000,
  },
});
