import { z } from "zod";

/** Ids made by the box or the client: short, printable text. */
export const idSchema = z.string().trim().min(1, "an id is required").max(128);
export const optionalText = (max: number) => z.string().max(max).optional();

export const tableSchema = z.enum(["vector", "documentTemplate"]);

/** Sorted newest first; the sequence number breaks ties of a frozen clock. */
export const NEWEST_FIRST = "updated_at DESC, rowid DESC";

export function date(ms: number): Date {
  return new Date(ms);
}

export function bool(value: number | boolean): boolean {
  return value === 1 || value === true;
}
