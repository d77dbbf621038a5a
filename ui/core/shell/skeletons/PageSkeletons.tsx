import { Skeleton } from "@/components/skeleton";
import { SkeletonCardGrid, SkeletonFrame, SkeletonSettingsSection } from "./SkeletonFrame";

/** The interactions hub: favourites and the other interactions as card grids. */
export function InterPageSkeleton() {
  return (
    <SkeletonFrame name="InterPageSkeleton" header={<Skeleton className="h-5 w-44" />} className="overflow-hidden">
      <div className="flex flex-col gap-8 px-6 py-8 md:px-10">
        <section className="flex flex-col gap-4">
          <Skeleton className="h-5 w-40" />
          <SkeletonCardGrid count={4} />
        </section>
        <section className="flex flex-col gap-4">
          <Skeleton className="h-5 w-48" />
          <SkeletonCardGrid count={8} />
        </section>
      </div>
    </SkeletonFrame>
  );
}

/** User settings: title and submit; the column of sections and the current section's fields. */
export function UserSettingsSkeleton() {
  return (
    <SkeletonFrame
      name="UserSettingsSkeleton"
      header={
        <>
          <Skeleton className="size-5 rounded-full" />
          <Skeleton className="h-5 w-40" />
          <Skeleton className="ml-auto h-9 w-20" />
        </>
      }
      className="flex-row overflow-hidden"
    >
      <nav className="hidden w-56 shrink-0 flex-col gap-2 border-r border-gray-100 p-4 md:flex">
        {Array.from({ length: 6 }, (_, i) => (
          <Skeleton key={i} className="h-8 w-full" />
        ))}
      </nav>
      <div className="flex flex-1 flex-col px-6 md:px-10">
        <SkeletonSettingsSection fields={3} />
        <SkeletonSettingsSection fields={2} />
      </div>
    </SkeletonFrame>
  );
}

/** Any other screen: its title over a few blocks. */
export function PageSkeleton({ title = "Loading..." }: { title?: string }) {
  return (
    <SkeletonFrame
      name="PageSkeleton"
      header={<span className="text-sm font-medium text-gray-500">{title}</span>}
      className="gap-4 overflow-hidden px-6 py-8 md:px-10"
    >
      <Skeleton className="h-7 w-64" />
      <Skeleton className="h-4 w-96 max-w-full" />
      <Skeleton className="h-48 w-full" />
      <Skeleton className="h-48 w-full" />
    </SkeletonFrame>
  );
}
