import type { ComponentType } from "react";
import { WrapperContent } from "@/components/WrapperContent";
import { SidebarTrigger } from "@/components/sidebar";

/** Stands in for a screen whose code is not part of this build yet. */
export function ScreenNotAvailable({ title }: { title: string }) {
  return (
    <div data-slot="screen-not-available" className="relative flex h-svh w-full flex-col">
      <header className="absolute inset-x-0 top-0 flex h-[60px] items-center gap-3 border-b border-gray-100 px-3">
        <SidebarTrigger />
        <h1 className="text-sm font-medium text-gray-900">{title}</h1>
      </header>
      <WrapperContent className="items-center justify-center gap-2 text-center">
        <p className="text-base font-medium text-gray-900">Questa schermata non è ancora disponibile.</p>
        <p className="text-sm text-gray-500">This screen is not available yet.</p>
      </WrapperContent>
    </div>
  );
}

/** A screen module whose default export is the stand-in with `title`. */
export function notAvailable(title: string): { default: ComponentType } {
  function Screen() {
    return <ScreenNotAvailable title={title} />;
  }
  Screen.displayName = `ScreenNotAvailable(${title})`;
  return { default: Screen };
}
