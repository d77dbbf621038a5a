import { Skeleton } from "@/components/skeleton";
import { SkeletonCardGrid, SkeletonFrame, SkeletonLines, SkeletonSettingsSection } from "./SkeletonFrame";

/** The context hub: banner with the search field and create button, then the card lists. */
export function DynamicContextSkeleton() {
  return (
    <SkeletonFrame name="DynamicContextSkeleton" header={<Skeleton className="h-5 w-40" />} className="overflow-hidden">
      <div className="flex h-48 shrink-0 items-center justify-center bg-gray-100 px-6">
        <div className="flex w-full max-w-2xl gap-2">
          <Skeleton className="h-11 flex-1 rounded-full bg-gray-200" />
          <Skeleton className="h-11 w-28 rounded-full bg-gray-300" />
        </div>
      </div>
      <div className="flex flex-col gap-8 px-6 py-8 md:px-10">
        {Array.from({ length: 2 }, (_, i) => (
          <section key={i} className="flex flex-col gap-4">
            <Skeleton className="h-5 w-48" />
            <SkeletonCardGrid count={4} />
          </section>
        ))}
      </div>
    </SkeletonFrame>
  );
}

/** The settings pages of collections, templates and plugins: general, share and delete sections. */
export function DCSettingsSkeleton() {
  return (
    <SkeletonFrame
      name="DCSettingsSkeleton"
      header={
        <>
          <Skeleton className="h-5 w-48" />
          <Skeleton className="ml-auto h-9 w-20" />
        </>
      }
      className="overflow-hidden px-6 md:px-10"
    >
      <Skeleton className="mt-6 size-8 rounded-md" />
      <section className="flex items-center gap-4 border-b border-gray-100 py-8">
        <Skeleton className="size-20 rounded-xl" />
        <Skeleton className="h-4 w-32" />
      </section>
      <SkeletonSettingsSection fields={3} />
      <SkeletonSettingsSection fields={1} />
      <SkeletonSettingsSection fields={1} />
    </SkeletonFrame>
  );
}

/** A template: name, extraction, save and settings in the header; the list of sections. */
export function DocumentTemplatePageSkeleton() {
  return (
    <SkeletonFrame
      name="DocumentTemplatePageSkeleton"
      header={
        <>
          <Skeleton className="h-5 w-48" />
          <Skeleton className="ml-auto h-8 w-40" />
          <Skeleton className="size-8" />
          <Skeleton className="size-8" />
        </>
      }
      className="overflow-hidden"
    >
      <div className="mx-auto flex w-full max-w-4xl flex-col gap-5 px-6 py-8">
        {Array.from({ length: 4 }, (_, i) => (
          <div key={i} className="flex flex-col gap-3 rounded-xl border border-gray-100 p-5">
            <div className="flex items-center gap-3">
              <Skeleton className="size-6 rounded-md" />
              <Skeleton className="h-5 w-1/3" />
            </div>
            <SkeletonLines count={3} />
          </div>
        ))}
        <Skeleton className="h-10 w-40 self-center" />
      </div>
    </SkeletonFrame>
  );
}

/** Generations of a template: the TEST and EDIT tabs, the start form and the list of generations. */
export function DocumentTemplateCreateSkeleton() {
  return (
    <SkeletonFrame
      name="DocumentTemplateCreateSkeleton"
      header={
        <>
          <Skeleton className="h-5 w-48" />
          <Skeleton className="h-8 w-20" />
          <Skeleton className="h-8 w-20" />
          <Skeleton className="ml-auto size-8" />
        </>
      }
      className="overflow-hidden"
    >
      <div className="mx-auto flex w-full max-w-4xl flex-col gap-6 px-6 py-8">
        <div className="flex gap-2">
          <Skeleton className="h-10 flex-1" />
          <Skeleton className="h-10 w-32" />
        </div>
        {Array.from({ length: 5 }, (_, i) => (
          <div key={i} className="flex items-center gap-4 rounded-lg border border-gray-100 p-4">
            <Skeleton className="size-9 rounded-md" />
            <Skeleton className="h-4 flex-1" />
            <Skeleton className="h-4 w-24" />
          </div>
        ))}
      </div>
    </SkeletonFrame>
  );
}

/** The plugin manager: search, tabs, built-in tools and plugin rows. */
export function PluginPageSkeleton() {
  return (
    <SkeletonFrame name="PluginPageSkeleton" header={<Skeleton className="h-5 w-32" />} className="overflow-hidden">
      <div className="mx-auto flex w-full max-w-5xl flex-col gap-6 px-6 py-8">
        <div className="flex flex-col gap-2">
          <Skeleton className="h-7 w-56" />
          <Skeleton className="h-4 w-96 max-w-full" />
        </div>
        <Skeleton className="h-10 w-full" />
        <div className="flex gap-2">
          <Skeleton className="h-9 w-32" />
          <Skeleton className="h-9 w-32" />
        </div>
        <SkeletonCardGrid count={4} />
        {Array.from({ length: 3 }, (_, i) => (
          <div key={i} className="flex items-center gap-4 rounded-xl border border-gray-100 p-4">
            <Skeleton className="size-10 rounded-lg" />
            <div className="flex flex-1 flex-col gap-2">
              <Skeleton className="h-4 w-40" />
              <Skeleton className="h-3 w-64" />
            </div>
            <Skeleton className="h-6 w-11 rounded-full" />
          </div>
        ))}
      </div>
    </SkeletonFrame>
  );
}

/** A new collection: its form and the drop zone. */
export function CreateVectorSkeleton() {
  return (
    <SkeletonFrame name="CreateVectorSkeleton" header={<Skeleton className="h-5 w-40" />} className="overflow-hidden">
      <div className="mx-auto flex w-full max-w-2xl flex-col gap-6 px-6 py-10">
        <Skeleton className="h-7 w-64" />
        <div className="flex flex-col gap-2">
          <Skeleton className="h-4 w-24" />
          <Skeleton className="h-10 w-full" />
        </div>
        <div className="flex flex-col gap-2">
          <Skeleton className="h-4 w-28" />
          <Skeleton className="h-24 w-full" />
        </div>
        <Skeleton className="h-40 w-full rounded-xl border-2 border-dashed border-gray-200 bg-gray-100" />
        <Skeleton className="h-10 w-32 self-end" />
      </div>
    </SkeletonFrame>
  );
}

/** A collection: name and settings link, search and breadcrumb, file rows with their status. */
export function VectorPageSkeleton() {
  return (
    <SkeletonFrame
      name="VectorPageSkeleton"
      header={
        <>
          <Skeleton className="h-5 w-48" />
          <Skeleton className="ml-auto h-8 w-24" />
        </>
      }
      className="overflow-hidden"
    >
      <div className="flex flex-col gap-5 px-6 py-6 md:px-10">
        <div className="flex gap-2">
          <Skeleton className="h-10 flex-1" />
          <Skeleton className="h-10 w-28" />
        </div>
        <Skeleton className="h-4 w-56" />
        <div className="flex flex-col gap-3 rounded-xl border border-gray-100 p-4">
          <Skeleton className="h-4 w-40" />
          <Skeleton className="h-2 w-full rounded-full" />
        </div>
        {Array.from({ length: 7 }, (_, i) => (
          <div key={i} className="flex items-center gap-4 rounded-lg border border-gray-100 px-4 py-3">
            <Skeleton className="size-8 rounded-md" />
            <Skeleton className="h-4 flex-1" />
            <Skeleton className="h-4 w-16" />
            <Skeleton className="h-6 w-24 rounded-full" />
          </div>
        ))}
      </div>
    </SkeletonFrame>
  );
}
