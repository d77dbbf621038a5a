import { describe, expect, it } from "vitest";
import { chooseRouteSkeleton } from "@/core/shell/RouteSkeleton";

describe("chooseRouteSkeleton", () => {
  it.each([
    ["/inter/chat/new", "ChatSkeleton"],
    ["/inter/chat/", "ChatSkeleton"],
    ["/inter/chat/66b1f0c2a9e4", "ExistingChatSkeleton"],
    ["/inter/chat/66b1f0c2a9e4/settings", "ChatSettingsSkeleton"],
    ["/inter/editor", "EditorPageSkeleton"],
    ["/inter/editor/ed1", "EditorPageSkeleton"],
    ["/inter/editor/ed1/settings", "EditorSettingsSkeleton"],
    ["/dc", "DynamicContextSkeleton"],
    ["/dc/", "DynamicContextSkeleton"],
    ["/dc/documentemplate/t1", "DocumentTemplatePageSkeleton"],
    ["/dc/documentemplate/t1/settings", "DCSettingsSkeleton"],
    ["/dc/documentemplate/t1/create", "DocumentTemplateCreateSkeleton"],
    ["/dc/documentemplate/t1/create/g1", "DocumentTemplateCreateSkeleton"],
    ["/dc/plugins", "PluginPageSkeleton"],
    ["/dc/plugin/p1", "PluginPageSkeleton"],
    ["/dc/plugin/p1/settings", "DCSettingsSkeleton"],
    ["/dc/vector", "CreateVectorSkeleton"],
    ["/dc/vector/", "CreateVectorSkeleton"],
    ["/dc/vector/v1", "VectorPageSkeleton"],
    ["/dc/vector/v1/settings", "DCSettingsSkeleton"],
    ["/inter", "InterPageSkeleton"],
    ["/inter/", "InterPageSkeleton"],
    ["/userpage", "UserSettingsSkeleton"],
    ["/userpage/", "UserSettingsSkeleton"],
    ["/", "PageSkeleton"],
    ["/somewhere/else", "PageSkeleton"],
    // Order matters: a chat path mentioning another screen's words is still a chat.
    ["/inter/chat/dc/vector", "ExistingChatSkeleton"],
  ])("%s shows %s", (path, expected) => {
    expect(chooseRouteSkeleton(path)).toBe(expected);
  });
});
