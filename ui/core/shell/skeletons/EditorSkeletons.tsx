import { Skeleton } from "@/components/skeleton";
import { SkeletonCardGrid, SkeletonFrame, SkeletonLines, SkeletonSettingsSection } from "./SkeletonFrame";

/** The editor page: name, save state and settings button; the toolbar; a page of text. */
export function EditorPageSkeleton() {
  return (
    <SkeletonFrame
      name="EditorPageSkeleton"
      header={
        <>
          <Skeleton className="h-5 w-48" />
          <Skeleton className="h-4 w-16" />
          <Skeleton className="ml-auto h-8 w-32" />
        </>
      }
    >
      <div className="flex h-12 shrink-0 items-center gap-2 border-b border-gray-100 px-4">
        {Array.from({ length: 14 }, (_, i) => (
          <Skeleton key={i} className={i === 2 ? "h-7 w-24" : "size-7"} />
        ))}
      </div>
      <div className="mx-auto flex w-full max-w-4xl flex-1 flex-col gap-6 overflow-hidden px-8 pt-10">
        <Skeleton className="h-8 w-1/2" />
        <SkeletonLines count={5} />
        <SkeletonLines count={4} />
        <Skeleton className="h-6 w-1/3" />
        <SkeletonLines count={6} />
      </div>
    </SkeletonFrame>
  );
}

/** Document settings: title and save; back arrow; name; the model choices. */
export function EditorSettingsSkeleton() {
  return (
    <SkeletonFrame
      name="EditorSettingsSkeleton"
      header={
        <>
          <Skeleton className="h-5 w-40" />
          <Skeleton className="ml-auto h-9 w-20" />
        </>
      }
      className="overflow-hidden px-6 md:px-10"
    >
      <Skeleton className="mt-6 size-8 rounded-md" />
      <SkeletonSettingsSection fields={1} />
      <section className="flex flex-col gap-4 py-8">
        <Skeleton className="h-5 w-24" />
        <Skeleton className="h-3.5 w-80" />
        <Skeleton className="h-9 w-64" />
        <SkeletonCardGrid count={4} />
      </section>
    </SkeletonFrame>
  );
}
