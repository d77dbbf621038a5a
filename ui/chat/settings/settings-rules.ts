// The chat settings form's rules that need no screen: seeding from the chat record, telling
// unsaved edits apart, the collection filter, the new collection's defaults and the save path.

import { isChatAlreadyCreated, type SetChatInput } from "@/core/api/procedures/chat";
import type { Chat, Collection } from "@/core/api/procedures/records";
import type { AddCollectionInput } from "@/core/api/procedures/vector";

export const NEW_CHAT_NAME = "New Chat";

/** What the page edits; color and model are sent back as the record has them. */
export interface SettingsForm {
  name: string;
  /** Collection ids given to the whole chat. */
  selection: string[];
  personality: string;
}

export function seedForm(record: Chat | null | undefined): SettingsForm {
  return {
    name: record?.name ?? NEW_CHAT_NAME,
    selection: [...new Set(record?.vectorId ?? [])],
    personality: record?.personality ?? "",
  };
}

/** Same values; the selection is compared as a set, since its order carries no meaning. */
export function sameForm(a: SettingsForm, b: SettingsForm): boolean {
  if (a.name !== b.name || a.personality !== b.personality) return false;
  if (a.selection.length !== b.selection.length) return false;
  const other = new Set(b.selection);
  return a.selection.every((id) => other.has(id));
}

/** The selection with `id` added, or without it when it was there. */
export function toggleSelection(selection: readonly string[], id: string): string[] {
  return selection.includes(id) ? selection.filter((v) => v !== id) : [...selection, id];
}

/** Collections whose name, description or id contains `search`, ignoring case; all for an empty text. */
export function filterCollections<T extends Pick<Collection, "id" | "name" | "desc">>(
  collections: readonly T[],
  search: string,
): T[] {
  const needle = search.toLowerCase();
  if (needle === "") return [...collections];
  return collections.filter((c) =>
    [c.name ?? "", c.desc ?? "", c.id].some((field) => field.toLowerCase().includes(needle)),
  );
}

/** "Jan 5, 03:07 PM": US English, short month, day, two-digit hour and minute, local time. */
export function collectionLabel(now: Date): string {
  const when = now.toLocaleString("en-US", { month: "short", day: "numeric", hour: "2-digit", minute: "2-digit" });
  // Newer ICU data puts a narrow no-break space before AM/PM; the label keeps a plain one.
  return when.replace(/[\u202f\u00a0]/g, " ");
}

export const NEW_COLLECTION_DESC = "A folder to store and search your documents";

export function newCollectionInput(now: Date): AddCollectionInput {
  return {
    name: `New Folder ${collectionLabel(now)}`,
    desc: NEW_COLLECTION_DESC,
    strategy: "DOCUMENT",
    resume: "NONE",
    embedding: "V3B",
    sst: true,
    intent: false,
  };
}

/** The address a card shows the picture from: the box's readable address, or a full address in `image`. */
export function pictureAddress(record: Pick<Collection, "image" | "imageLink">): string | null {
  if (record.imageLink) return record.imageLink;
  const image = record.image ?? "";
  return /^(https?:|data:image\/|blob:)/i.test(image) ? image : null;
}

/** The update sent on save: the form, with the record's color and model as they are. */
export function settingsInput(chatId: string, form: SettingsForm, record: Chat | null | undefined): SetChatInput {
  return {
    name: form.name,
    color: record?.color ?? 0,
    ...(record?.modelId ? { modelId: record.modelId } : {}),
    chatId,
    vectorId: form.selection,
    personality: form.personality,
  };
}

export interface SaveCalls {
  create(input: { id: string }): Promise<unknown>;
  update(input: SetChatInput): Promise<unknown>;
}

/**
 * Stores the settings. A chat without record (never messaged) is created first; a creation refused
 * because the chat exists already goes on to the update. Any other failure rejects, nothing more sent.
 */
export async function saveChatSettings(calls: SaveCalls, exists: boolean, input: SetChatInput): Promise<void> {
  if (!exists) {
    try {
      await calls.create({ id: input.chatId });
    } catch (error) {
      if (!isChatAlreadyCreated(error)) throw error;
    }
  }
  await calls.update(input);
}

/** The text a failure toast shows: the server's message, or `fallback` when it gave none. */
export function failureText(error: unknown, fallback: string): string {
  const message = error instanceof Error ? error.message.trim() : "";
  return message || fallback;
}
