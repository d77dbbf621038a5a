// The member list of a shared item with each member's role, and the picker that adds members.

import { useCallback, useMemo, useState } from "react";
import { Loader2Icon, SearchIcon } from "lucide-react";
import { AnimatePresence, motion } from "motion/react";
import Select, { components, type ControlProps, type OptionProps } from "react-select";
import { Button } from "@/components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { useAuthUserGetUser, useAuthUserGetUsers } from "@/core/api/procedures/auth-user";
import {
  useUserCreateUserPermission,
  useUserDeletePermisson,
  useUserGetListOfUsersPermisson,
  useUserUpdateUserPermisson,
  userApi,
} from "@/core/api/procedures/user";
import { useCallUtils } from "@/core/api/utils";
import type { CallError } from "@/core/api/cache";
import { ErrorLine, failureText } from "@/core/errors";
import { useLanguage } from "@/core/i18n/useLanguage";
import { toast } from "@/core/shell/toast";
import { CustomOptionComponent } from "./CustomOptionComponent";
import {
  NEED_AN_OWNER,
  ROLE,
  ROLE_OPTIONS,
  flagsOf,
  hasOwner,
  listAfter,
  lowersAccess,
  memberIds,
  memberRows,
  type MemberRow,
  type PermissionRow,
  type RoleChoice,
  type UserOption,
} from "./roles";
import { useSearchUsersCall, useUserSearch, type SearchUsers } from "./useUserSearch";

type Change = "add" | "update" | "remove";

/** The picker's input row: a magnifying glass before the text. */
export function Control(props: ControlProps<UserOption, false>) {
  return (
    <components.Control {...props}>
      <SearchIcon className="ml-3 size-4 text-muted-foreground" aria-hidden />
      {props.children}
    </components.Control>
  );
}

function Option(props: OptionProps<UserOption, false>) {
  return (
    <components.Option {...props}>
      <CustomOptionComponent value={props.data.value} label={props.data.label} img={props.data.img} />
    </components.Option>
  );
}

function PickerMessage({ title, detail }: { title: string; detail: string }) {
  return (
    <div className="py-2 text-center">
      <div className="text-sm font-medium">{title}</div>
      <div className="text-xs text-muted-foreground">{detail}</div>
    </div>
  );
}

function errorText(error: unknown): string {
  return (error as CallError | undefined)?.message || "The change was not saved";
}

export function SelectUsers({
  tableId,
  table,
  search: searchOverride,
}: {
  tableId: string;
  table: string;
  /** For tests: the user search; the account server's otherwise. */
  search?: SearchUsers;
}) {
  const t = useLanguage();
  const utils = useCallUtils();
  const item = useMemo(() => ({ id: tableId, table }), [tableId, table]);
  const permissions = useUserGetListOfUsersPermisson(item);
  const entries = useMemo(() => (permissions.data ?? []) as PermissionRow[], [permissions.data]);
  const ids = useMemo(() => memberIds(entries), [entries]);
  const users = useAuthUserGetUsers(ids);
  const me = useAuthUserGetUser();
  const rows = useMemo(() => memberRows(entries, users.data), [entries, users.data]);

  const [updating, setUpdating] = useState<ReadonlyMap<string, Change>>(new Map());
  const [confirming, setConfirming] = useState<{ row: MemberRow; choice: RoleChoice } | null>(null);
  const mark = useCallback(
    (userId: string, change: Change | null) =>
      setUpdating((old) => {
        const next = new Map(old);
        if (change) next.set(userId, change);
        else next.delete(userId);
        return next;
      }),
    [],
  );
  // A removal is done once the list read again no longer holds the user.
  const listed = new Set(ids);
  const shownUpdating = new Map([...updating].filter(([id, change]) => change !== "remove" || listed.has(id)));
  const pendingRemovals = new Set([...shownUpdating].filter(([, c]) => c === "remove").map(([id]) => id));

  // A refused change shows what the box holds again, and says why.
  const refused = (userId: string) => (error: unknown) => {
    mark(userId, null);
    void utils.invalidate(userApi.getListOfUsersPermisson, item);
    toast.error(errorText(error));
  };
  const create = useUserCreateUserPermission();
  const update = useUserUpdateUserPermisson();
  const remove = useUserDeletePermisson();

  const searchCall = useSearchUsersCall();
  const picker = useUserSearch(tableId, ids, searchOverride ?? searchCall);

  const add = (option: UserOption | null) => {
    if (!option || option.id === "" || listed.has(option.id) || updating.has(option.id)) return;
    picker.setInput("");
    mark(option.id, "add");
    utils.setData(userApi.getListOfUsersPermisson, item, (old) => [
      ...(old ?? []),
      { userId: option.id, name: option.label, email: option.value, image: option.img, editor: false, owner: false },
    ]);
    create.mutate(
      { ...item, userId: option.id, editor: false, owner: false },
      { onSuccess: (answer) => mark(answer?.userId ?? option.id, null), onError: refused(option.id) },
    );
  };

  /** The list after the change, or null (with the toast) when it would leave the item without an owner. */
  const allowed = (row: MemberRow, choice: RoleChoice) => {
    const after = listAfter(entries, row.userId, choice, pendingRemovals);
    if (hasOwner(after)) return after;
    toast.error(NEED_AN_OWNER);
    return null;
  };

  const apply = (row: MemberRow, choice: RoleChoice) => {
    const after = allowed(row, choice);
    if (!after) return;
    mark(row.userId, choice === ROLE.remove ? "remove" : "update");
    if (choice === ROLE.remove) {
      remove.mutate({ ...item, userId: row.userId }, { onError: refused(row.userId) });
      return;
    }
    utils.setData(userApi.getListOfUsersPermisson, item, () => after);
    update.mutate(
      { ...item, userId: row.userId, ...flagsOf(choice) },
      { onSuccess: (answer) => mark(answer?.userId ?? row.userId, null), onError: refused(row.userId) },
    );
  };

  const choose = (row: MemberRow, choice: RoleChoice) => {
    if (choice === row.role || shownUpdating.has(row.userId)) return;
    if (!allowed(row, choice)) return;
    // Taking access from oneself may not be undone: ask first.
    if (me.data?.id === row.userId && lowersAccess(row.role, choice)) {
      setConfirming({ row, choice });
      return;
    }
    apply(row, choice);
  };

  if (permissions.isError && !permissions.data)
    return (
      <div data-slot="select-users">
        <ErrorLine message={failureText(permissions.error)} onRetry={() => void permissions.refetch()} />
      </div>
    );
  if (!permissions.data) return null;
  const typed = picker.input.trim() !== "";

  return (
    <div data-slot="select-users" className="flex flex-col gap-4">
      <Select<UserOption, false>
        aria-label={t.shareWith || "Search by name or email..."}
        placeholder={t.shareWith || "Search by name or email..."}
        value={null}
        isClearable={false}
        inputValue={picker.input}
        onInputChange={(text, meta) => {
          if (meta.action === "input-change") picker.setInput(text);
        }}
        onChange={add}
        options={picker.options}
        filterOption={null}
        isLoading={picker.loading}
        getOptionValue={(o) => o.id}
        getOptionLabel={(o) => o.label}
        components={{ Control, Option, DropdownIndicator: null, IndicatorSeparator: null }}
        loadingMessage={() => (
          <span className="flex items-center justify-center gap-2 text-sm">
            <Loader2Icon className="size-4 animate-spin" aria-hidden />
            Searching users...
          </span>
        )}
        noOptionsMessage={() =>
          typed ? (
            <PickerMessage title="No users found" detail="Try searching with a different name or email" />
          ) : (
            <PickerMessage title="No team members available" detail="Start typing to search for users to share with" />
          )
        }
        classNamePrefix="share-picker"
      />
      {rows.length > 0 ? (
        <div className="flex flex-col gap-2">
          <h4 className="text-sm font-medium">Team members with access</h4>
          <ul className="flex flex-col gap-2">
            <AnimatePresence initial={false}>
              {rows.map((row) => (
                <motion.li
                  key={row.userId}
                  layout
                  initial={{ opacity: 0, y: -4 }}
                  animate={{ opacity: 1, y: 0 }}
                  exit={{ opacity: 0, y: -4 }}
                  data-slot="member-row"
                  data-user={row.userId}
                  className="flex items-center justify-between gap-3 rounded-md border px-3 py-2"
                >
                  <CustomOptionComponent value={row.email} label={row.name} img={row.image} />
                  {shownUpdating.has(row.userId) ? (
                    <span className="flex items-center gap-2 text-sm text-muted-foreground">
                      <Loader2Icon className="size-4 animate-spin" aria-hidden />
                      Updating...
                    </span>
                  ) : (
                    <select
                      aria-label={`Role of ${row.name || row.email || "member"}`}
                      className="rounded-md border bg-background px-2 py-1 text-sm"
                      value={row.role}
                      onChange={(e) => choose(row, Number(e.target.value) as RoleChoice)}
                    >
                      {ROLE_OPTIONS.map((o) => (
                        <option key={o.value} value={o.value}>
                          {o.label}
                        </option>
                      ))}
                    </select>
                  )}
                </motion.li>
              ))}
            </AnimatePresence>
          </ul>
        </div>
      ) : null}
      <Dialog open={confirming !== null} onOpenChange={(open) => !open && setConfirming(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>
              {confirming?.choice === ROLE.remove ? "Remove your own access?" : "Lower your own role?"}
            </DialogTitle>
            <DialogDescription>
              You may not be able to get this access back: only an owner can give it again.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirming(null)}>
              Cancel
            </Button>
            <Button
              variant="destructive"
              onClick={() => {
                const pending = confirming;
                setConfirming(null);
                if (pending) apply(pending.row, pending.choice);
              }}
            >
              Continue
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
