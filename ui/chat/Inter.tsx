// "/inter": everything the user has started with the assistant.
import { SidebarTrigger } from "@/components/sidebar";
import { WrapperContent } from "@/components/WrapperContent";
import { InteractionLIst } from "./hub/InteractionLIst";

export function Inter() {
  return (
    <div data-slot="inter" className="relative flex h-svh w-full flex-col">
      <header className="absolute inset-x-0 top-0 z-10 flex h-[60px] items-center gap-3 border-b border-gray-100 bg-white px-3">
        <SidebarTrigger />
        <h1 className="truncate text-sm font-medium text-gray-900">Le mie interazioni</h1>
      </header>
      <WrapperContent className="min-h-0">
        <InteractionLIst />
      </WrapperContent>
    </div>
  );
}

export default Inter;
