// The picker's search over users: defaults for an empty field, a 300 ms pause after typing, the
// answer to the latest text only, and answers remembered per text while the picker lives.

import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { authUserApi } from "@/core/api/procedures/auth-user";
import type { UserSummary } from "@/core/api/procedures/records";
import { useCallClient } from "@/core/api/call-context";
import { toUserOption, withoutMembers, type UserOption } from "./roles";

export const SEARCH_PAUSE_MS = 300;

export type SearchUsers = (input: { id: string; query: string; yet: string[] }) => Promise<UserSummary[]>;

export interface UserSearch {
  /** The field's text as typed. */
  input: string;
  setInput(text: string): void;
  /** What the list offers now: the answer for the current text, members left out. */
  options: UserOption[];
  loading: boolean;
}

/** Search through the call client (`auth.user.searchUsers`). */
export function useSearchUsersCall(): SearchUsers {
  const client = useCallClient();
  return useCallback((input) => authUserApi.searchUsers.call(client, input), [client]);
}

export function useUserSearch(itemId: string, members: readonly string[], search: SearchUsers): UserSearch {
  const [input, setInput] = useState("");
  const [defaults, setDefaults] = useState<UserOption[]>([]);
  const [answers, setAnswers] = useState<ReadonlyMap<string, UserOption[]>>(new Map());
  const [waiting, setWaiting] = useState<string | null>(null);
  const latest = useRef("");
  const asked = useRef(new Set<string>());
  const membersKey = members.join("\u0000");
  // eslint-disable-next-line react-hooks/exhaustive-deps -- the key stands for the list's content
  const yet = useMemo(() => [...members], [membersKey]);

  // Defaults: whenever the members change, the users offered before anything is typed.
  useEffect(() => {
    let current = true;
    search({ id: itemId, query: "", yet }).then(
      (users) => current && setDefaults(Array.isArray(users) ? users.map(toUserOption) : []),
      () => current && setDefaults([]),
    );
    return () => {
      current = false;
    };
  }, [itemId, yet, search]);

  const text = input.trim();
  latest.current = text;

  useEffect(() => {
    if (text === "" || asked.current.has(text)) {
      setWaiting(null);
      return;
    }
    setWaiting(text);
    const timer = setTimeout(() => {
      asked.current.add(text);
      search({ id: itemId, query: text, yet }).then(
        (users) => {
          const options = Array.isArray(users) ? users.map(toUserOption) : [];
          setAnswers((old) => new Map(old).set(text, options));
          if (latest.current === text) setWaiting(null);
        },
        () => {
          // A failed search offers nothing, and may be tried again by typing the text again.
          asked.current.delete(text);
          setAnswers((old) => new Map(old).set(text, []));
          if (latest.current === text) setWaiting(null);
        },
      );
    }, SEARCH_PAUSE_MS);
    return () => clearTimeout(timer);
  }, [text, itemId, yet, search]);

  const shown = text === "" ? defaults : (answers.get(text) ?? []);
  return {
    input,
    setInput,
    options: withoutMembers(shown, members),
    loading: waiting === text && text !== "",
  };
}
