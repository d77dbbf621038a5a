import type { ReactNode } from "react";
import { cn } from "@/components/utils";

/** A full-size column that leaves the 60 px of the screen's header free above its children. */
export function WrapperContent({ children, className }: { children?: ReactNode; className?: string }) {
  return (
    <div data-slot="wrapper-content" className={cn("flex h-full w-full flex-col", className)}>
      <div aria-hidden className="h-[60px] shrink-0" />
      {children}
    </div>
  );
}
