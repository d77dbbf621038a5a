// Filtering the cards of the creation and settings screens.

const contains = (value: unknown, search: string) =>
  typeof value === "string" && value.toLowerCase().includes(search.toLowerCase());

/** Templates whose name or description holds the search text, ignoring case; at most `limit`. */
export function matchTemplates<T extends { name?: string | null; desc?: string | null }>(
  templates: readonly T[],
  search: string,
  limit = 6,
): T[] {
  const text = search.trim();
  return templates.filter((t) => text === "" || contains(t.name, text) || contains(t.desc, text)).slice(0, limit);
}

/** Models whose name, description or id holds the search text, ignoring case. */
export function matchModels<T extends { id: string; name?: string | null; desc?: string | null }>(
  models: readonly T[],
  search: string,
): T[] {
  const text = search.trim();
  return models.filter((m) => text === "" || contains(m.name, text) || contains(m.desc, text) || contains(m.id, text));
}

/** An image address worth showing (not a bare storage key). */
export function imageAddress(value: unknown): string | null {
  return typeof value === "string" && /^(https?:|data:image\/|\/)/.test(value) ? value : null;
}
