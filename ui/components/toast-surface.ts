// Where the toast surface's functions are once its code has loaded: `./sonner` puts them here
// when it is evaluated, so whoever shows toasts need not load the surface before the first render.
import type { toast } from "sonner";

export type ToastSurface = typeof toast;

let surface: ToastSurface | null = null;
const waiting: ((surface: ToastSurface) => void)[] = [];

/** Called by the surface's module; runs whatever waited for it, in order. */
export function provideToastSurface(loaded: ToastSurface): void {
  surface = loaded;
  for (const run of waiting.splice(0)) run(loaded);
}

/** The surface's functions, or null while its code has not loaded. */
export function toastSurface(): ToastSurface | null {
  return surface;
}

/** Runs `run` with the surface now if it has loaded, else once it has. */
export function whenToastSurface(run: (surface: ToastSurface) => void): void {
  if (surface) run(surface);
  else waiting.push(run);
}
