import type { ReactNode } from "react";
import { SidebarInset, SidebarProvider } from "@/components/sidebar";
import { ViewBoundary } from "@/core/errors";
import { AppSidebar } from "@/core/shell/AppSidebar";

/** The shell frame of a signed-in user: the sidebar (collapsed at every start) beside the screen. */
export function Page({ children }: { children: ReactNode }) {
  return (
    <SidebarProvider defaultOpen={false}>
      <ViewBoundary name="sidebar" message="Il menu laterale non si è potuto mostrare.">
        <AppSidebar />
      </ViewBoundary>
      <SidebarInset>{children}</SidebarInset>
    </SidebarProvider>
  );
}
