import { act, render, waitFor } from "@testing-library/react";
import { useMemo, useState } from "react";
import { describe, expect, it } from "vitest";
import { CallClientProvider } from "@/core/api/CallClientProvider";
import type { CallClient } from "@/core/api/call-client";
import type { Session } from "@/core/session/session-record";
import { BoxAddressProvider, chooseBoxAddress, useBoxAddress } from "./BoxAddressContext";
import { useBoxAddress as useStoredBoxAddress } from "./stored-address";

describe("choosing the box address", () => {
  const profile = { boxAdress: "http://profile.box", company: { boxAdress: "http://company.box" } };
  it.each<[string, string | null, Session["user"] | undefined, string | null]>([
    ["the stored text wins over the profile", "http://stored.box", profile, "http://stored.box"],
    ["the profile's address when nothing is stored", null, profile, "http://profile.box"],
    ["the profile's address when the stored text is empty", "", profile, "http://profile.box"],
    [
      "the company's address after that",
      null,
      { boxAdress: "", company: { boxAdress: "http://company.box" } },
      "http://company.box",
    ],
    ["no change without any", null, { name: "Ada" }, null],
    ["no change without a session", null, undefined, null],
  ])("%s", (_case, stored, user, chosen) => {
    expect(chooseBoxAddress(stored, user)).toBe(chosen);
  });
});

function Shown() {
  return <output aria-label="address">{useBoxAddress().boxAddress}</output>;
}

const session = { user: { boxAdress: "http://profile.box" } };
const useProfileSession = () => ({ session });

function Root({ initial }: { initial: string }) {
  const [boxAddress, setBoxAddress] = useState(initial);
  const value = useMemo(() => ({ boxAddress, setBoxAddress }), [boxAddress]);
  return (
    <BoxAddressProvider value={value} useSession={useProfileSession}>
      <Shown />
    </BoxAddressProvider>
  );
}

describe("BoxAddressProvider", () => {
  it("takes the profile's address on a machine that never stored one", async () => {
    const view = render(<Root initial="http://default.box" />);
    await waitFor(() => expect(view.getByLabelText("address").textContent).toBe("http://profile.box"));
    expect(localStorage.getItem("boxAddress")).toBeNull();
  });

  it("ignores the profile when an address is stored", async () => {
    localStorage.setItem("boxAddress", "http://stored.box");
    const view = render(<Root initial="http://stored.box" />);
    await act(async () => {});
    expect(view.getByLabelText("address").textContent).toBe("http://stored.box");
  });
});

describe("the stored-address accessor", () => {
  let asked = 0;
  const remembering = (address: string | null): CallClient => ({
    query: async (path) => {
      if (path !== "auth.user.getBoxAdress") return null;
      asked += 1;
      return address;
    },
    mutation: async () => null,
  });

  function StoredAddress() {
    return <output aria-label="stored">{useStoredBoxAddress().boxAddress}</output>;
  }

  function renderAccessor(address: string | null) {
    return render(
      <CallClientProvider boxAddress="http://box.test" createClient={() => remembering(address)}>
        <StoredAddress />
      </CallClientProvider>,
    );
  }

  it("adopts the address the account server remembers and stores it over the local one", async () => {
    localStorage.setItem("boxAddress", "http://stored.box");
    const view = renderAccessor("http://remembered.box");
    await waitFor(() => expect(view.getByLabelText("stored").textContent).toBe("http://remembered.box"));
    expect(localStorage.getItem("boxAddress")).toBe("http://remembered.box");
  });

  it("keeps the stored text when the account server remembers nothing", async () => {
    localStorage.setItem("boxAddress", "http://stored.box");
    asked = 0;
    const view = renderAccessor(null);
    await waitFor(() => expect(asked).toBe(1));
    await act(async () => {});
    expect(view.getByLabelText("stored").textContent).toBe("http://stored.box");
    expect(localStorage.getItem("boxAddress")).toBe("http://stored.box");
  });
});
