import { describe, expect, it } from "vitest";
import { acceptedPictureError, initialValues, rejectionText, settingsSchema, type SettingsForm } from "./settings-form";

const valid: SettingsForm = initialValues({ id: "u1", name: "Ada", shared: true, experimental: false }, "");

/** The first message the form would show for `changes`, or null when it may be saved. */
function firstError(changes: Record<string, unknown>): string | null {
  const result = settingsSchema.safeParse({ ...valid, ...changes });
  return result.success ? null : (result.error.issues[0]?.message ?? "?");
}

describe("the settings form's rules", () => {
  it.each<[string, Record<string, unknown>, string | null]>([
    ["an empty name", { name: "" }, "Name is required"],
    ["a name of blanks", { name: "   " }, "Name is required"],
    ["a name of one character", { name: "A" }, "Name must be at least 2 characters"],
    ["one character between blanks", { name: "  A " }, "Name must be at least 2 characters"],
    ["a name of two characters", { name: "Al" }, null],
    ["a name of 50 characters", { name: "x".repeat(50) }, null],
    ["a name of 51 characters", { name: "x".repeat(51) }, "Name must be less than 50 characters"],
    ["an empty box address", { boxAdress: "" }, null],
    ["a box address", { boxAdress: "http://192.168.1.30" }, null],
    ["every theme", { theme: "system" }, null],
    ["an unknown theme", { theme: "blue" }, expect.any(String)],
    ["an unknown font size", { fontSize: "huge" }, expect.any(String)],
  ])("%s", (_case, changes, expected) => {
    expect(firstError(changes)).toEqual(expected);
  });

  it("sends the name without the blanks around it", () => {
    expect(settingsSchema.parse({ ...valid, name: "  Ada Lovelace " }).name).toBe("Ada Lovelace");
  });
});

describe("the form's first values", () => {
  it("take the profile, the box address and the defaults of preferences never saved", () => {
    expect(initialValues({ id: "u1", name: null, shared: null, experimental: true }, "http://box:3001")).toEqual({
      name: "",
      shared: false,
      experimental: true,
      boxAdress: "http://box:3001",
      emailNotifications: true,
      pushNotifications: true,
      soundEnabled: true,
      theme: "light",
      fontSize: "medium",
      enableShortcuts: true,
    });
    expect(initialValues(undefined, "")).toMatchObject({ name: "", shared: false, theme: "light" });
  });

  it("show the preferences the account server keeps, so saving again does not reset them", () => {
    const kept = { theme: "dark", fontSize: "large", soundEnabled: false, enableShortcuts: false, extra: 1 };
    expect(initialValues({ id: "u1", name: "Ada", preferences: kept }, "")).toMatchObject({
      theme: "dark",
      fontSize: "large",
      soundEnabled: false,
      enableShortcuts: false,
      emailNotifications: true,
    });
    // Values the form cannot show fall back to the defaults.
    expect(initialValues({ id: "u1", preferences: { theme: "neon", soundEnabled: "yes" } }, "")).toMatchObject({
      theme: "light",
      soundEnabled: true,
    });
  });
});

describe("the picture's checks", () => {
  it.each([
    ["file-too-large", "File size must be less than 5MB"],
    ["file-invalid-type", "Only JPG, JPEG, and PNG files are allowed"],
    ["too-many-files", "Invalid file"],
    [undefined, "Invalid file"],
  ])("a file refused for %s reads %s", (code, text) => {
    expect(rejectionText(code)).toBe(text);
  });

  it.each([
    [5_242_880, null],
    [5_242_881, "File size must be less than 5MB"],
    [6 * 1024 * 1024, "File size must be less than 5MB"],
  ])("an accepted file of %i bytes gives %s", (size, text) => {
    expect(acceptedPictureError({ size })).toBe(text);
  });
});
