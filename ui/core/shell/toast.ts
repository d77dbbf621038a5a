// Short messages for every screen, shown by the toast surface of the main layout.
//
// The surface's code loads with the layout's toast area, after the first render. A toast asked for
// before then is shown as soon as it has loaded, under an id given here (the one returned); from
// then on every call goes straight to the surface.
import type { ReactNode } from "react";
import type { ExternalToast } from "sonner";
import { toastSurface, whenToastSurface, type ToastSurface } from "@/components/toast-surface";

type Message = Parameters<ToastSurface>[0];
type Kind = "success" | "error" | "loading";

let loading: Promise<unknown> | null = null;

function loadSurface(): void {
  loading ??= import("@/components/sonner").catch((error: unknown) => {
    // Not kept: the next toast tries again.
    loading = null;
    console.warn("The toast surface did not load:", error instanceof Error ? error.message : error);
  });
}

function later(run: (surface: ToastSurface) => void): void {
  whenToastSurface(run);
  loadSurface();
}

let given = 0;

function shower(kind?: Kind) {
  return (message: Message, data?: ExternalToast): string | number => {
    const surface = toastSurface();
    if (surface) return kind ? surface[kind](message, data) : surface(message, data);
    const id = data?.id ?? `toast-${++given}`;
    later((loaded) => void (kind ? loaded[kind](message, { ...data, id }) : loaded(message, { ...data, id })));
    return id;
  };
}

/**
 * The toast surface itself, for the kinds `useToast` does not cover: `toast.success`,
 * `toast.error`, `toast.loading`, and `{ id }` to replace an earlier toast with the same id
 * (a "loading" toast turned into its outcome).
 */
export const toast = Object.assign(shower(), {
  success: shower("success"),
  error: shower("error"),
  loading: shower("loading"),
  /** Dismisses the toast `id`, or every toast. */
  dismiss(id?: string | number): string | number | undefined {
    const surface = toastSurface();
    if (surface) return surface.dismiss(id);
    later((loaded) => void loaded.dismiss(id));
    return id;
  },
});

export interface ToastAction {
  label: ReactNode;
  onClick: () => void;
}

export interface ToastOptions {
  title: ReactNode;
  description?: ReactNode;
  action?: ToastAction;
  /** "destructive" shows an error toast; anything else a plain one. */
  variant?: "default" | "destructive" | (string & {});
}

export function showToast({ title, description, action, variant }: ToastOptions): string | number {
  const options: ExternalToast = {};
  if (description !== undefined) options.description = description;
  if (action) options.action = { label: action.label, onClick: () => action.onClick() };
  return variant === "destructive" ? toast.error(title, options) : toast(title, options);
}

export function useToast(): { toast: (options: ToastOptions) => string | number } {
  return { toast: showToast };
}
