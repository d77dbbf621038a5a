// The form's values beside the values last seeded or saved. The form follows the chat record
// (re-read on window focus, after a reply, after a save) only while it holds no unsaved edits,
// so typing is never wiped by a background read.

import { useCallback, useEffect, useMemo, useState } from "react";
import type { Chat } from "@/core/api/procedures/records";
import { sameForm, seedForm, type SettingsForm } from "./settings-rules";

export interface SettingsFormState {
  form: SettingsForm;
  unsaved: boolean;
  edit: (change: Partial<SettingsForm>) => void;
  /** The values just stored: they become the baseline, so the record read next seeds the form again. */
  saved: (values: SettingsForm) => void;
  /** Drops the unsaved edits. */
  discard: () => void;
}

export function useSettingsForm(record: Chat | null | undefined): SettingsFormState {
  const seedKey = JSON.stringify(seedForm(record));
  const seed = useMemo(() => JSON.parse(seedKey) as SettingsForm, [seedKey]);
  const [form, setForm] = useState(seed);
  const [baseline, setBaseline] = useState(seed);
  const unsaved = !sameForm(form, baseline);

  useEffect(() => {
    if (unsaved) return;
    setForm(seed);
    setBaseline(seed);
  }, [seed, unsaved]);

  const edit = useCallback((change: Partial<SettingsForm>) => setForm((old) => ({ ...old, ...change })), []);
  const saved = useCallback((values: SettingsForm) => setBaseline(values), []);
  const discard = useCallback(() => setForm(baseline), [baseline]);

  return { form, unsaved, edit, saved, discard };
}
