import { defineConfig } from "vitest/config";

// Benchmarks that drive Chromium against devbox: run on demand (`make bench`), never by the test suites.
export default defineConfig({
  test: {
    root: new URL("..", import.meta.url).pathname,
    include: ["bench/**/*.bench.ts"],
    environment: "node",
    fileParallelism: false,
    hookTimeout: 300_000,
    silent: false,
  },
});
