// The hub's rules that need no screen: filtering, the new folder's name and defaults, and which
// address shows a record's picture.

import type { AddCollectionInput } from "@/core/api/procedures/vector";
import type { AddTemplateInput } from "@/core/api/procedures/doc-template";

export interface HubRecord {
  name?: string | null;
  desc?: string | null;
}

/** Records whose name or description contains `search`, ignoring case; all for an empty text. */
export function filterRecords<T extends HubRecord>(records: readonly T[], search: string): T[] {
  const needle = search.toLowerCase();
  if (needle === "") return [...records];
  return records.filter(
    (r) => (r.name ?? "").toLowerCase().includes(needle) || (r.desc ?? "").toLowerCase().includes(needle),
  );
}

/** "New Folder Jan 5, 03:07 PM": US English, short month, day, two-digit hour and minute. */
export function newFolderName(now: Date = new Date()): string {
  const when = now.toLocaleString("en-US", { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
  // Newer ICU data puts a narrow no-break space before AM/PM; the name keeps a plain one.
  return `New Folder ${when.replace(/[\u202f\u00a0]/g, " ")}`;
}

export const NEW_FOLDER_DESC = "A folder to store and search your documents";

export function newCollectionInput(now: Date = new Date()): AddCollectionInput {
  return {
    name: newFolderName(now),
    desc: NEW_FOLDER_DESC,
    strategy: "DOCUMENT",
    resume: "NONE",
    embedding: "V3B",
    sst: true,
    intent: false,
  };
}

export const NEW_TEMPLATE: AddTemplateInput = {
  name: "Nuovo Document Template senza nome",
  desc: "Descrizione del mio Document Template senza nome, Iniziamo !!",
};

/**
 * The address a card shows the picture from. `image` holds a storage key ("vectorImage/<id>"),
 * which is no address: the box gives the readable address beside it as `imageLink`. A full
 * address in `image` (older records) is shown as it is.
 */
export function pictureAddress(record: { image?: string | null; imageLink?: string | null }): string | null {
  if (record.imageLink) return record.imageLink;
  const image = record.image ?? "";
  return /^(https?:|data:image\/|blob:)/i.test(image) ? image : null;
}
