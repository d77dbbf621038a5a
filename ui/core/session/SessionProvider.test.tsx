import { renderHook } from "@testing-library/react";
import type { ReactNode } from "react";
import { describe, expect, it, vi } from "vitest";
import type { SessionRecord } from "./session-record";
import { SessionProvider, useContextSession } from "./SessionProvider";

const logOut = vi.fn();
const record: SessionRecord = {
  session: { user: { id: "u1", name: "Ada" }, expiresAt: "later" },
  status: "authenticated",
  logOut,
  update: vi.fn(),
};
const useSignedIn = () => record;

describe("useContextSession", () => {
  it("yields no session, unauthenticated and a harmless logOut outside a provider", () => {
    const { result } = renderHook(() => useContextSession());

    expect(result.current.session).toBeNull();
    expect(result.current.status).toBe("unauthenticated");
    expect(() => result.current.logOut()).not.toThrow();
  });

  it("shares the session, status and logOut of the session accessor", () => {
    const wrapper = ({ children }: { children: ReactNode }) => (
      <SessionProvider useSession={useSignedIn}>{children}</SessionProvider>
    );
    const { result } = renderHook(() => useContextSession(), { wrapper });

    expect(result.current).toEqual({ session: record.session, status: "authenticated", logOut });
  });
});
