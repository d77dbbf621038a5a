import { Suspense, type ComponentType, type ReactNode } from "react";
import { useLocation } from "react-router";
import {
  ChatSettingsSkeleton,
  ChatSkeleton,
  CreateVectorSkeleton,
  DCSettingsSkeleton,
  DocumentTemplateCreateSkeleton,
  DocumentTemplatePageSkeleton,
  DynamicContextSkeleton,
  EditorPageSkeleton,
  EditorSettingsSkeleton,
  ExistingChatSkeleton,
  InterPageSkeleton,
  PageSkeleton,
  PluginPageSkeleton,
  UserSettingsSkeleton,
  VectorPageSkeleton,
} from "@/core/shell/skeletons";

const skeletons = {
  ChatSettingsSkeleton,
  ChatSkeleton,
  ExistingChatSkeleton,
  EditorSettingsSkeleton,
  EditorPageSkeleton,
  DynamicContextSkeleton,
  DCSettingsSkeleton,
  DocumentTemplateCreateSkeleton,
  DocumentTemplatePageSkeleton,
  PluginPageSkeleton,
  CreateVectorSkeleton,
  VectorPageSkeleton,
  InterPageSkeleton,
  UserSettingsSkeleton,
  PageSkeleton,
} satisfies Record<string, ComponentType>;

export type SkeletonName = keyof typeof skeletons;

/** Which placeholder imitates the screen at `path`; the first matching rule wins. */
export function chooseRouteSkeleton(path: string): SkeletonName {
  if (path.includes("/inter/chat/")) {
    if (path.includes("/settings")) return "ChatSettingsSkeleton";
    const chatId = path.split("/")[3];
    return !chatId || chatId === "new" ? "ChatSkeleton" : "ExistingChatSkeleton";
  }
  if (path.includes("/inter/editor")) {
    return path.includes("/settings") ? "EditorSettingsSkeleton" : "EditorPageSkeleton";
  }
  if (path === "/dc" || path === "/dc/") return "DynamicContextSkeleton";
  if (path.includes("/dc/documentemplate")) {
    if (path.includes("/settings")) return "DCSettingsSkeleton";
    return path.includes("/create") ? "DocumentTemplateCreateSkeleton" : "DocumentTemplatePageSkeleton";
  }
  if (path.includes("/dc/plugin")) {
    return path.includes("/settings") ? "DCSettingsSkeleton" : "PluginPageSkeleton";
  }
  if (path.includes("/dc/vector")) {
    if (path === "/dc/vector" || path === "/dc/vector/") return "CreateVectorSkeleton";
    return path.includes("/settings") ? "DCSettingsSkeleton" : "VectorPageSkeleton";
  }
  if (path === "/inter" || path === "/inter/") return "InterPageSkeleton";
  if (path === "/userpage" || path === "/userpage/") return "UserSettingsSkeleton";
  return "PageSkeleton";
}

/** The placeholder for the current path. */
export function RouteSkeletonProvider() {
  const { pathname } = useLocation();
  const name = chooseRouteSkeleton(pathname);
  if (name === "PageSkeleton") return <PageSkeleton title="Loading..." />;
  const Placeholder = skeletons[name];
  return <Placeholder />;
}

/** Shows the path's placeholder until the screen's code has loaded. */
export function RouteSkeleton({ children }: { children: ReactNode }) {
  return <Suspense fallback={<RouteSkeletonProvider />}>{children}</Suspense>;
}
