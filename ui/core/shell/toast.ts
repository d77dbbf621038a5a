// Short messages for every screen, shown by the toast surface of the main layout.
import type { ReactNode } from "react";
import { toast as surface, type ExternalToast } from "sonner";

/**
 * The toast surface itself, for the kinds `useToast` does not cover: `toast.success`,
 * `toast.error`, `toast.loading`, and `{ id }` to replace an earlier toast with the same id
 * (a "loading" toast turned into its outcome).
 */
export const toast = surface;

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
  return variant === "destructive" ? surface.error(title, options) : surface(title, options);
}

export function useToast(): { toast: (options: ToastOptions) => string | number } {
  return { toast: showToast };
}
