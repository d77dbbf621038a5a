import type { ReactNode } from "react";
import { SidebarInset, SidebarProvider } from "@/components/sidebar";
import { AppSidebar } from "@/core/shell/AppSidebar";

/** The shell frame of a signed-in user: the sidebar (collapsed at every start) beside the screen. */
export function Page({ children }: { children: ReactNode }) {
  return (
    <SidebarProvider defaultOpen={false}>
      <AppSidebar />
      <SidebarInset>{children}</SidebarInset>
    </SidebarProvider>
  );
}
