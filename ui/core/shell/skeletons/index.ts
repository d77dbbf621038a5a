export { ChatSettingsSkeleton, ChatSkeleton, ExistingChatSkeleton } from "./ChatSkeletons";
export {
  CreateVectorSkeleton,
  DCSettingsSkeleton,
  DocumentTemplateCreateSkeleton,
  DocumentTemplatePageSkeleton,
  DynamicContextSkeleton,
  PluginPageSkeleton,
  VectorPageSkeleton,
} from "./ContextSkeletons";
export { EditorPageSkeleton, EditorSettingsSkeleton } from "./EditorSkeletons";
export { InterPageSkeleton, PageSkeleton, UserSettingsSkeleton } from "./PageSkeletons";
