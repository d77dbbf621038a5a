// "/dc/plugins" (and "/dc/plugin/:pluginId", which shows the same screen): the plugin manager.
import { SidebarTrigger } from "@/components/sidebar";
import { PluginManager } from "./PluginManager";

export function PagePlugIn() {
  return (
    <div data-slot="page-plugin" className="flex h-svh w-full flex-col">
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 bg-white px-3">
        <SidebarTrigger />
        <h1 className="truncate text-sm font-medium text-gray-900">Strumenti</h1>
      </header>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <PluginManager />
      </div>
    </div>
  );
}

export default PagePlugIn;
