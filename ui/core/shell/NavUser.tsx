import { SettingsIcon } from "lucide-react";
import { Link, useLocation } from "react-router";
import { SidebarMenu, SidebarMenuButton, SidebarMenuItem } from "@/components/sidebar";

export interface NavUserProfile {
  name?: string | null;
  email?: string | null;
  image?: string | null;
}

/** The sidebar's foot: the way to the user's settings. */
export function NavUser(_props: { user?: NavUserProfile }) {
  const { pathname } = useLocation();
  return (
    <SidebarMenu>
      <SidebarMenuItem>
        <SidebarMenuButton asChild tooltip="Impostazioni" isActive={pathname === "/userpage"}>
          <Link to="/userpage">
            <SettingsIcon />
            <span>Impostazioni</span>
          </Link>
        </SidebarMenuButton>
      </SidebarMenuItem>
    </SidebarMenu>
  );
}
