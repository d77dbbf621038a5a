import { cleanup, configure } from "@testing-library/react";
import { afterEach } from "vitest";

// The suite runs files in parallel on small machines: a page that needs a second longer to settle
// is slow, not wrong. A wait that never succeeds still fails, only later.
configure({ asyncUtilTimeout: 4_000 });

afterEach(() => {
  cleanup();
  globalThis.localStorage?.clear();
});
