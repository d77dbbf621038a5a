// Roles on a shared item, the member rows shown for it, and the rule that an item keeps an owner.

import type { PermissionEntry, UserSummary } from "@/core/api/procedures/records";

/** Selector values; "Remove access" deletes the entry instead of writing flags. */
export const ROLE = { viewer: 0, editor: 1, remove: 2, owner: 3 } as const;
export type RoleChoice = (typeof ROLE)[keyof typeof ROLE];
export type Role = Exclude<RoleChoice, 2>;

/** In the selector's order. */
export const ROLE_OPTIONS: readonly { value: RoleChoice; label: string }[] = [
  { value: ROLE.viewer, label: "Can view" },
  { value: ROLE.editor, label: "Can edit" },
  { value: ROLE.owner, label: "Owner" },
  { value: ROLE.remove, label: "Remove access" },
];

export const NEED_AN_OWNER = "You need at least one owner";

/** An owner flag wins over the editor flag. */
export function roleOf(entry: Pick<PermissionEntry, "editor" | "owner">): Role {
  if (entry.owner) return ROLE.owner;
  if (entry.editor) return ROLE.editor;
  return ROLE.viewer;
}

export function flagsOf(role: Role): { editor: boolean; owner: boolean } {
  return { editor: role === ROLE.editor, owner: role === ROLE.owner };
}

/** Permission entry with what the optimistic add writes of the user beside it. */
export type PermissionRow = PermissionEntry & Partial<Pick<UserSummary, "name" | "email" | "image">>;

export interface MemberRow {
  userId: string;
  name: string;
  email: string;
  image: string;
  role: Role;
}

/** Each entry with its user's fields (the user's win); empty fields until the user has arrived. */
export function memberRows(entries: readonly PermissionRow[], users: readonly UserSummary[] | undefined): MemberRow[] {
  const byId = new Map((users ?? []).map((u) => [u.id, u]));
  return entries.map((entry) => {
    const user = byId.get(entry.userId);
    return {
      userId: entry.userId,
      name: user?.name ?? entry.name ?? "",
      email: user?.email ?? entry.email ?? "",
      image: user?.image ?? entry.image ?? "",
      role: roleOf(entry),
    };
  });
}

/** The user ids worth asking the account server about. */
export function memberIds(entries: readonly PermissionEntry[]): string[] {
  return entries.map((e) => e.userId).filter((id) => typeof id === "string" && id !== "");
}

/**
 * The list as it will be once `choice` for `userId` is done. Removals already sent count as done:
 * their rows stay on screen until the list is read again, but they hold no access to count on.
 */
export function listAfter(
  entries: readonly PermissionRow[],
  userId: string,
  choice: RoleChoice,
  pendingRemovals: ReadonlySet<string> = new Set(),
): PermissionRow[] {
  const left = entries.filter((e) => !pendingRemovals.has(e.userId) || e.userId === userId);
  if (choice === ROLE.remove) return left.filter((e) => e.userId !== userId);
  return left.map((e) => (e.userId === userId ? { ...e, ...flagsOf(choice) } : e));
}

export function hasOwner(entries: readonly PermissionEntry[]): boolean {
  return entries.some((e) => Boolean(e.owner));
}

/** Whether `choice` takes access away from `current` (removal, or a lower role). */
export function lowersAccess(current: Role, choice: RoleChoice): boolean {
  if (choice === ROLE.remove) return true;
  const rank = (r: Role) => (r === ROLE.owner ? 2 : r === ROLE.editor ? 1 : 0);
  return rank(choice) < rank(current);
}

/** A search result as the picker offers it. */
export interface UserOption {
  value: string;
  label: string;
  img: string;
  id: string;
}

export function toUserOption(user: Partial<UserSummary> | null | undefined): UserOption {
  const text = (v: unknown) => (typeof v === "string" ? v : "");
  return { value: text(user?.email), label: text(user?.name), img: text(user?.image), id: text(user?.id) };
}

/** Answers remembered from earlier searches may name users who have been added since. */
export function withoutMembers(options: readonly UserOption[], members: readonly string[]): UserOption[] {
  const taken = new Set(members);
  return options.filter((o) => o.id !== "" && !taken.has(o.id));
}

/** The first two letters of the name, in capitals. */
export function initials(name: string): string {
  return name.trim().slice(0, 2).toUpperCase();
}
