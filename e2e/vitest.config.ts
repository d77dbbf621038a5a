import { defineConfig } from "vitest/config";

// End-to-end suites drive real processes (the host under Xvfb, Chromium, devbox): one
// file at a time, generous deadlines, never a retry that could hide a flaky fault.
export default defineConfig({
  test: {
    include: ["desktop/**/*.test.ts", "browser/**/*.test.ts", "package/**/*.test.ts"],
    environment: "node",
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000,
  },
});
