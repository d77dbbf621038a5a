import type { ComponentProps } from "react";
import { cn } from "@/components/utils";

/** A grey pulsing block standing in for content that is loading. */
function Skeleton({ className, ...props }: ComponentProps<"div">) {
  return <div data-slot="skeleton" className={cn("animate-pulse rounded-md bg-gray-200", className)} {...props} />;
}

export { Skeleton };
