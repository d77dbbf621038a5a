import { describe, expect, it } from "vitest";
import { folderCheckOutcome } from "./folder-check";

describe("the folder check's message", () => {
  it.each([
    [1_600_000_000, 25, true, "Folder found of 2GB with 25 files"],
    [1_000_000_000, 3, true, "Folder found of 1GB with 3 files"],
    // Under 1 GB the size is in MB, not "0GB".
    [300_000_000, 25, true, "Folder found of 300MB with 25 files"],
    [999_400_000, 7, true, "Folder found of 999MB with 7 files"],
    [4_500, 1, true, "Folder found of 5KB with 1 files"],
    [0, 25, false, "Folder not found"],
  ])("%d bytes and %d files: found %s, %s", (size, count, found, message) => {
    expect(folderCheckOutcome({ "/shared/docs": { size, file_count: count } }, "/shared/docs")).toEqual({
      found,
      message,
    });
  });

  it.each([
    ["no entry for the path", { "/other": { size: 10, file_count: 1 } }],
    ["an empty answer", {}],
    ["no answer", undefined],
    ["a size that is not a number", { "/shared/docs": { size: "12" as unknown as number, file_count: 1 } }],
  ])("is not found with %s", (_, result) => {
    expect(folderCheckOutcome(result, "/shared/docs")).toEqual({ found: false, message: "Folder not found" });
  });
});
