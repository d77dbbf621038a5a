// The Dynamic Context hub ("/dc"): the user's collections and document templates, and creating new ones.

import { SidebarTrigger } from "@/components/sidebar";
import { CreateContext } from "./CreateContext";

export function DcIndex() {
  return (
    <div data-slot="dc-index" className="flex h-svh w-full flex-col">
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 bg-white px-3">
        <SidebarTrigger />
        <h1 className="truncate text-sm font-medium text-gray-900">I Miei Modelli</h1>
      </header>
      <CreateContext />
    </div>
  );
}

export default DcIndex;
