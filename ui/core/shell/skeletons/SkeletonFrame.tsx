import type { ReactNode } from "react";
import { Skeleton } from "@/components/skeleton";
import { SidebarTrigger } from "@/components/sidebar";
import { cn } from "@/components/utils";

/** The 60 px header every placeholder shares: the sidebar toggle, then the screen's own header blocks. */
export function SkeletonHeader({ children }: { children?: ReactNode }) {
  return (
    <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 px-3">
      <SidebarTrigger />
      {children}
    </header>
  );
}

/** A placeholder page: header, then the screen's body; `name` is the placeholder's own name. */
export function SkeletonFrame({
  name,
  header,
  children,
  className,
}: {
  name: string;
  header?: ReactNode;
  children?: ReactNode;
  className?: string;
}) {
  return (
    <div
      data-slot="route-skeleton"
      data-skeleton={name}
      role="status"
      aria-busy="true"
      aria-label="Loading"
      className="flex h-svh w-full flex-col overflow-hidden"
    >
      <SkeletonHeader>{header}</SkeletonHeader>
      <div className={cn("flex min-h-0 flex-1 flex-col", className)}>{children}</div>
    </div>
  );
}

/** A few grey lines of text. */
export function SkeletonLines({ count = 3, className }: { count?: number; className?: string }) {
  const widths = ["w-full", "w-11/12", "w-4/5", "w-2/3", "w-3/4", "w-1/2"];
  return (
    <div className={cn("flex flex-col gap-2", className)}>
      {Array.from({ length: count }, (_, i) => (
        <Skeleton key={i} className={cn("h-3.5", widths[i % widths.length])} />
      ))}
    </div>
  );
}

/** A grid of cards, one to four columns by window width. */
export function SkeletonCardGrid({ count = 8, cardClassName }: { count?: number; cardClassName?: string }) {
  return (
    <div className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4">
      {Array.from({ length: count }, (_, i) => (
        <div key={i} className={cn("flex flex-col gap-3 rounded-xl border border-gray-100 p-4", cardClassName)}>
          <div className="flex items-center gap-3">
            <Skeleton className="size-10 rounded-lg" />
            <Skeleton className="h-4 w-1/2" />
          </div>
          <SkeletonLines count={2} />
        </div>
      ))}
    </div>
  );
}

/** A settings section: a title and subtitle on the left, fields on the right. */
export function SkeletonSettingsSection({ fields = 2 }: { fields?: number }) {
  return (
    <section className="grid gap-6 border-b border-gray-100 py-8 md:grid-cols-[16rem_1fr]">
      <div className="flex flex-col gap-2">
        <Skeleton className="h-5 w-32" />
        <Skeleton className="h-3.5 w-48" />
      </div>
      <div className="flex flex-col gap-5">
        {Array.from({ length: fields }, (_, i) => (
          <div key={i} className="flex flex-col gap-2">
            <Skeleton className="h-4 w-24" />
            <Skeleton className="h-9 w-full max-w-lg" />
            <Skeleton className="h-3 w-64" />
          </div>
        ))}
      </div>
    </section>
  );
}
