import { Skeleton } from "@/components/skeleton";
import { SkeletonFrame, SkeletonLines, SkeletonSettingsSection, SkeletonCardGrid } from "./SkeletonFrame";

function ChatHeaderBlocks() {
  return (
    <>
      <Skeleton className="size-7 rounded-md" />
      <Skeleton className="h-5 w-48" />
      <Skeleton className="size-7 rounded-md" />
    </>
  );
}

function ChatInputBlock() {
  return (
    <div className="mx-auto w-full px-4 pb-6 md:max-w-3xl">
      <div className="flex flex-col gap-3 rounded-2xl border border-gray-100 p-3">
        <Skeleton className="h-14 w-full" />
        <div className="flex items-center justify-between">
          <div className="flex gap-2">
            <Skeleton className="size-8 rounded-full" />
            <Skeleton className="size-8 rounded-full" />
            <Skeleton className="size-8 rounded-full" />
          </div>
          <Skeleton className="size-8 rounded-full" />
        </div>
      </div>
    </div>
  );
}

/** A new conversation: greeting, four suggested prompts, the input. */
export function ChatSkeleton() {
  return (
    <SkeletonFrame name="ChatSkeleton" header={<ChatHeaderBlocks />}>
      <div className="mx-auto flex w-full flex-1 flex-col justify-center gap-3 px-8 md:max-w-3xl">
        <Skeleton className="h-8 w-56" />
        <Skeleton className="h-6 w-72" />
      </div>
      <div className="mx-auto grid w-full gap-2 px-4 pb-3 sm:grid-cols-2 md:max-w-3xl">
        {Array.from({ length: 4 }, (_, i) => (
          <div key={i} className={i > 1 ? "hidden sm:block" : undefined}>
            <div className="flex flex-col gap-2 rounded-xl border border-gray-100 px-4 py-3">
              <Skeleton className="h-4 w-2/3" />
              <Skeleton className="h-3 w-1/2" />
            </div>
          </div>
        ))}
      </div>
      <ChatInputBlock />
    </SkeletonFrame>
  );
}

/** An open conversation: alternating user and assistant messages, the input. */
export function ExistingChatSkeleton() {
  return (
    <SkeletonFrame name="ExistingChatSkeleton" header={<ChatHeaderBlocks />}>
      <div className="mx-auto flex w-full flex-1 flex-col gap-8 overflow-hidden px-4 pt-20 md:max-w-3xl">
        {Array.from({ length: 3 }, (_, i) => (
          <div key={i} className="flex flex-col gap-6">
            <div className="flex justify-end">
              <Skeleton className="h-10 w-2/5 rounded-2xl" />
            </div>
            <div className="flex gap-3">
              <Skeleton className="size-8 shrink-0 rounded-full" />
              <SkeletonLines count={4} className="flex-1" />
            </div>
          </div>
        ))}
      </div>
      <ChatInputBlock />
    </SkeletonFrame>
  );
}

/** Chat settings: title and save button, name and colour, then the collection cards. */
export function ChatSettingsSkeleton() {
  return (
    <SkeletonFrame
      name="ChatSettingsSkeleton"
      header={
        <>
          <Skeleton className="h-5 w-32" />
          <Skeleton className="ml-auto h-9 w-20" />
        </>
      }
      className="overflow-hidden px-6 md:px-10"
    >
      <SkeletonSettingsSection fields={2} />
      <section className="flex flex-col gap-4 py-8">
        <Skeleton className="h-5 w-24" />
        <Skeleton className="h-3.5 w-72" />
        <div className="flex gap-3">
          <Skeleton className="h-9 w-64" />
          <Skeleton className="h-9 w-36" />
        </div>
        <SkeletonCardGrid count={4} />
      </section>
    </SkeletonFrame>
  );
}
