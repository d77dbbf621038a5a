import { Logo } from "@/core/brand/Logo";

/** Shown while a fresh chat id is read. */
export function LoadingScreen() {
  return (
    <div
      data-slot="loading-screen"
      role="status"
      className="flex h-svh w-full flex-col items-center justify-center gap-3"
    >
      <Logo size={1.5} />
      <h1 className="text-xl font-semibold text-gray-900">Orvanta</h1>
      <p className="text-sm text-gray-500">Cerco orvanta nell'aria...</p>
    </div>
  );
}
