// The settings form: one form for every section, its validation rules, the values it starts
// from, and the checks a chosen picture must pass.

import { z } from "zod";
import type { User } from "@/core/api/procedures/records";

export const THEMES = ["light", "dark", "system"] as const;
export const FONT_SIZES = ["small", "medium", "large"] as const;

export const settingsSchema = z.object({
  // Blanks around the name do not count: "  A " is one character.
  name: z
    .string()
    .trim()
    .min(1, "Name is required")
    .min(2, "Name must be at least 2 characters")
    .max(50, "Name must be less than 50 characters"),
  shared: z.boolean(),
  experimental: z.boolean(),
  boxAdress: z.string(),
  emailNotifications: z.boolean(),
  pushNotifications: z.boolean(),
  soundEnabled: z.boolean(),
  theme: z.enum(THEMES),
  fontSize: z.enum(FONT_SIZES),
  enableShortcuts: z.boolean(),
});

export type SettingsForm = z.infer<typeof settingsSchema>;

/** The user record as the settings page reads it: the account server also keeps the preferences. */
export type SettingsUser = User & { preferences?: Record<string, unknown> | null };

const PREFERENCE_DEFAULTS = {
  emailNotifications: true,
  pushNotifications: true,
  soundEnabled: true,
  theme: "light",
  fontSize: "medium",
  enableShortcuts: true,
} as const satisfies Partial<SettingsForm>;

function oneOf<T extends string>(choices: readonly T[], value: unknown, fallback: T): T {
  return choices.includes(value as T) ? (value as T) : fallback;
}

function flag(value: unknown, fallback: boolean): boolean {
  return typeof value === "boolean" ? value : fallback;
}

/**
 * The form's values for `user` and the current box address. Preferences the account server
 * already keeps are shown as kept (saving again must not put the defaults over them); the rest
 * start from their defaults.
 */
export function initialValues(user: SettingsUser | null | undefined, boxAddress: string): SettingsForm {
  const kept = user?.preferences ?? {};
  return {
    name: user?.name ?? "",
    shared: Boolean(user?.shared),
    experimental: Boolean(user?.experimental),
    boxAdress: boxAddress ?? "",
    emailNotifications: flag(kept.emailNotifications, PREFERENCE_DEFAULTS.emailNotifications),
    pushNotifications: flag(kept.pushNotifications, PREFERENCE_DEFAULTS.pushNotifications),
    soundEnabled: flag(kept.soundEnabled, PREFERENCE_DEFAULTS.soundEnabled),
    theme: oneOf(THEMES, kept.theme, PREFERENCE_DEFAULTS.theme),
    fontSize: oneOf(FONT_SIZES, kept.fontSize, PREFERENCE_DEFAULTS.fontSize),
    enableShortcuts: flag(kept.enableShortcuts, PREFERENCE_DEFAULTS.enableShortcuts),
  };
}

// ---- the picture ----

export const MAX_PICTURE_BYTES = 5_242_880;

/** The drop zone's accepted types, by MIME type with their extensions. */
export const PICTURE_TYPES: Record<string, string[]> = {
  "image/jpeg": [".jpg", ".jpeg"],
  "image/png": [".png"],
};

export const PICTURE_TOO_LARGE = "File size must be less than 5MB";
export const PICTURE_WRONG_TYPE = "Only JPG, JPEG, and PNG files are allowed";
export const PICTURE_INVALID = "Invalid file";
export const PICTURE_UPLOAD_FAILED = "Failed to upload image. Please try again.";

/** The drop zone's rejection codes (react-dropzone's `ErrorCode`). */
export type RejectionCode = "file-too-large" | "file-invalid-type" | "too-many-files" | "file-too-small" | string;

/** The picture error for a file the drop zone refused, by its first reason. */
export function rejectionText(code: RejectionCode | undefined): string {
  if (code === "file-too-large") return PICTURE_TOO_LARGE;
  if (code === "file-invalid-type") return PICTURE_WRONG_TYPE;
  return PICTURE_INVALID;
}

/** The picture error for a file the drop zone took, or null when it may be used. */
export function acceptedPictureError(file: Pick<File, "size">): string | null {
  return file.size > MAX_PICTURE_BYTES ? PICTURE_TOO_LARGE : null;
}

/** The storage name of a new picture: the user's id, "-", the file's name. */
export function pictureStorageName(userId: string, fileName: string): string {
  return `${userId}-${fileName}`;
}

export const PICTURE_PATH = "userImage/";
