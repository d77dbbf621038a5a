import type { CSSProperties, ComponentProps } from "react";
import { Toaster as Sonner, toast } from "sonner";
import { provideToastSurface } from "./toast-surface";

provideToastSurface(toast);

/** The toast surface: top centre, at most 3 at a time, 4000 ms each unless the caller says otherwise. */
function Toaster(props: ComponentProps<typeof Sonner>) {
  return (
    <Sonner
      position="top-center"
      visibleToasts={3}
      duration={4000}
      richColors
      closeButton={false}
      className="toaster group"
      style={
        {
          "--normal-bg": "var(--popover)",
          "--normal-text": "var(--popover-foreground)",
          "--normal-border": "var(--border)",
        } as CSSProperties
      }
      {...props}
    />
  );
}

export { Toaster };
