import type { ComponentProps, ReactNode } from "react";
import { cn } from "@/components/utils";

export interface ToolbarButtonProps extends Omit<ComponentProps<"button">, "title"> {
  /** The tool tip, also the button's accessible name. */
  label: string;
  pressed?: boolean;
  children: ReactNode;
}

/** A square toolbar button with its tool tip; `pressed` shows an active mark or alignment. */
export function ToolbarButton({ label, pressed, className, children, ...props }: ToolbarButtonProps) {
  return (
    <button
      type="button"
      title={label}
      aria-label={label}
      {...(pressed !== undefined ? { "aria-pressed": pressed } : {})}
      data-slot="toolbar-button"
      className={cn(
        "inline-flex size-8 shrink-0 items-center justify-center rounded-md text-gray-600 transition-colors hover:bg-gray-100 hover:text-gray-900 disabled:pointer-events-none disabled:opacity-40 [&_svg]:size-4",
        pressed && "bg-gray-200 text-gray-900",
        className,
      )}
      {...props}
    >
      {children}
    </button>
  );
}

export function ToolbarSeparator() {
  return <div role="separator" aria-orientation="vertical" className="mx-1 h-6 w-px shrink-0 bg-gray-200" />;
}
