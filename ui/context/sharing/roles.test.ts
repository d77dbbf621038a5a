import { describe, expect, it } from "vitest";
import {
  ROLE,
  flagsOf,
  hasOwner,
  listAfter,
  lowersAccess,
  memberRows,
  roleOf,
  toUserOption,
  withoutMembers,
  type PermissionRow,
  type RoleChoice,
} from "./roles";

describe("roles", () => {
  it.each([
    [{ editor: false, owner: false }, ROLE.viewer],
    [{ editor: true, owner: false }, ROLE.editor],
    [{ editor: false, owner: true }, ROLE.owner],
    [{ editor: true, owner: true }, ROLE.owner],
    [{ editor: null, owner: null }, ROLE.viewer],
  ])("flags %o read as role %i", (flags, role) => {
    expect(roleOf(flags)).toBe(role);
  });

  it.each([
    [ROLE.viewer, { editor: false, owner: false }],
    [ROLE.editor, { editor: true, owner: false }],
    [ROLE.owner, { editor: false, owner: true }],
  ] as const)("role %i is written as %o", (role, flags) => {
    expect(flagsOf(role)).toEqual(flags);
  });
});

describe("the at-least-one-owner rule", () => {
  const A: PermissionRow = { userId: "a", editor: false, owner: true };
  const B: PermissionRow = { userId: "b", editor: false, owner: false };
  const C: PermissionRow = { userId: "c", editor: false, owner: false };

  it.each<[string, PermissionRow[], string, RoleChoice, string[], boolean]>([
    ["the only owner made editor", [A, B, C], "a", ROLE.editor, [], false],
    ["the only owner removed", [A, B, C], "a", ROLE.remove, [], false],
    ["a viewer made owner", [A, B, C], "b", ROLE.owner, [], true],
    ["the first owner demoted once a second exists", [A, { ...B, owner: true }, C], "a", ROLE.viewer, [], true],
    // Owner A's removal is still on its way: demoting owner B would leave nobody.
    [
      "an owner demoted while the other owner's removal is pending",
      [A, { ...B, owner: true }],
      "b",
      ROLE.editor,
      ["a"],
      false,
    ],
    ["a viewer removed while another removal is pending", [A, B, C], "c", ROLE.remove, ["b"], true],
  ])("%s: allowed %s", (_case, list, userId, choice, pending, allowed) => {
    expect(hasOwner(listAfter(list, userId, choice, new Set(pending)))).toBe(allowed);
  });

  it("writes the new flags into the computed list and leaves the other rows as they are", () => {
    expect(listAfter([A, B], "b", ROLE.editor)).toEqual([A, { userId: "b", editor: true, owner: false }]);
    expect(listAfter([A, B], "b", ROLE.remove)).toEqual([A]);
  });

  it.each([
    [ROLE.owner, ROLE.editor, true],
    [ROLE.owner, ROLE.remove, true],
    [ROLE.editor, ROLE.viewer, true],
    [ROLE.viewer, ROLE.editor, false],
    [ROLE.editor, ROLE.owner, false],
  ] as const)("from %i to %i lowers one's access: %s", (from, to, lowers) => {
    expect(lowersAccess(from, to)).toBe(lowers);
  });
});

describe("rows and options", () => {
  it("merges each entry with its user, the user's fields first, empty until the user arrives", () => {
    const entries: PermissionRow[] = [
      { userId: "u1", editor: true, owner: false, name: "old name" },
      { userId: "u2", editor: false, owner: false },
    ];
    expect(memberRows(entries, [{ id: "u1", name: "Ada", email: "ada@x.test", image: null }])).toEqual([
      { userId: "u1", name: "Ada", email: "ada@x.test", image: "", role: ROLE.editor },
      { userId: "u2", name: "", email: "", image: "", role: ROLE.viewer },
    ]);
  });

  it.each([
    [
      { id: "1", name: "Ada", email: "a@x.test", image: "http://p/a.png" },
      { value: "a@x.test", label: "Ada", img: "http://p/a.png", id: "1" },
    ],
    [
      { id: "2", name: null, email: undefined, image: null },
      { value: "", label: "", img: "", id: "2" },
    ],
    [null, { value: "", label: "", img: "", id: "" }],
  ])("maps the user %o to the option %o", (user, option) => {
    expect(toUserOption(user)).toEqual(option);
  });

  it("never offers a current member, even from an answer remembered before they were added", () => {
    const remembered = [toUserOption({ id: "1", name: "Ada" }), toUserOption({ id: "2", name: "Bea" })];
    expect(withoutMembers(remembered, ["1"]).map((o) => o.id)).toEqual(["2"]);
  });
});
