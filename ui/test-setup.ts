import { cleanup, configure } from "@testing-library/react";
import { afterAll, afterEach, vi } from "vitest";

// The suite runs files in parallel on small machines: a page that needs a second longer to settle
// is slow, not wrong. A wait that never succeeds still fails, only later.
configure({ asyncUtilTimeout: 4_000 });

let toasterShown = false;

afterEach(() => {
  if (globalThis.document?.querySelector("[data-sonner-toaster]")) toasterShown = true;
  cleanup();
  globalThis.localStorage?.clear();
});

// A toast dismissed as a file's last test ends removes itself 200 ms later, with a state update.
// Should that timer fire after the file's page is torn down, React finds no window and the run
// reports an uncaught error; so a file that showed toasts lets it fire first.
afterAll(async () => {
  if (!toasterShown) return;
  vi.useRealTimers();
  await new Promise((resolve) => setTimeout(resolve, 300));
});
