import { Loader2Icon } from "lucide-react";
import { cn } from "@/components/utils";

/** A centred spinner over the page (its width less 200 px on wide windows). */
export function LoadingPage({ className }: { className?: string }) {
  return (
    <div
      data-slot="loading-page"
      role="status"
      aria-label="Loading"
      className={cn("flex h-screen w-full items-center justify-center lg:w-[calc(100vw-200px)]", className)}
    >
      <Loader2Icon className="size-8 animate-spin text-gray-500" />
    </div>
  );
}
