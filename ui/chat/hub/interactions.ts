// What the interactions hub shows: which entries match the search, the two sections, and where a
// card leads.
import type { Interaction } from "@/core/api/procedures/records";

/** A name contains the search text, ignoring case; an entry without a name matches only "". */
export function matchesSearch(name: string | null | undefined, search: string): boolean {
  if (search === "") return true;
  if (!name) return false;
  return name.toLowerCase().includes(search.toLowerCase());
}

export interface Sections {
  /** "I miei preferiti": the loved entries, in the order received. */
  favourites: Interaction[];
  /** "Le mie interazioni": all the others. */
  others: Interaction[];
}

// The names of a list in lower case, made once per list (lists are replaced, never changed in
// place), so that each keystroke of a search only compares.
const lowerNames = new WeakMap<readonly Interaction[], (string | null)[]>();

function namesOf(list: readonly Interaction[]): (string | null)[] {
  let names = lowerNames.get(list);
  if (!names) {
    names = list.map((entry) => (entry.name ? entry.name.toLowerCase() : null));
    lowerNames.set(list, names);
  }
  return names;
}

export function splitSections(list: readonly Interaction[], search: string): Sections {
  const favourites: Interaction[] = [];
  const others: Interaction[] = [];
  if (search === "") {
    for (const entry of list) (entry.loved ? favourites : others).push(entry);
    return { favourites, others };
  }
  const needle = search.toLowerCase();
  const names = namesOf(list);
  for (let i = 0; i < list.length; i++) {
    const name = names[i];
    const entry = list[i];
    if (!entry || !name || !name.includes(needle)) continue;
    (entry.loved ? favourites : others).push(entry);
  }
  return { favourites, others };
}

export const isChat = (entry: Pick<Interaction, "type">) => entry.type === "chat";

/**
 * The in-app path that opens an entry. `link` comes from the box, so it is followed only when it is
 * a path of this application ("/..."; not "//host", not a scheme); otherwise the path is built
 * from the type and id.
 */
export function interactionPath(entry: Pick<Interaction, "id" | "type" | "link">): string {
  const { link } = entry;
  if (typeof link === "string" && isInAppPath(link)) return link;
  return (isChat(entry) ? "/inter/chat/" : "/inter/editor/") + encodeURIComponent(entry.id);
}

function isInAppPath(link: string): boolean {
  if (!link.startsWith("/") || link.startsWith("//") || link.startsWith("/\\")) return false;
  // Browsers drop tabs and newlines inside addresses, which could turn "/\t/host" into "//host".
  return !/[\s\\]/.test(link.slice(0, 2)) && ![...link].some((c) => c.charCodeAt(0) < 0x20);
}
