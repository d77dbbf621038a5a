// The snapshot picker's rules: which snapshots a search shows, and the author's initials.
import type { Invocation } from "@/core/api/procedures/records";

/** A name contains the search text, ignoring case; a snapshot without a name shows only while nothing is searched. */
export function shownSnapshots(list: readonly Invocation[], search: string): Invocation[] {
  if (search === "") return [...list];
  const needle = search.toLowerCase();
  return list.filter((snapshot) => !!snapshot.name && snapshot.name.toLowerCase().includes(needle));
}

/** The first two letters of the name, in capitals. */
export function initials(name: string | null | undefined): string {
  return (name ?? "").slice(0, 2).toUpperCase();
}

/** The path of a generation of the template: a fresh one or an earlier snapshot. */
export function generationPath(templateId: string, generationId: string): string {
  return `/dc/documentemplate/${encodeURIComponent(templateId)}/create/${encodeURIComponent(generationId)}`;
}
