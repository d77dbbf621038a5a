import { useMemo, type ComponentProps } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { ChevronDownIcon, FilePlusIcon, LayersIcon, MessageSquarePlusIcon, PlusIcon, WrenchIcon } from "lucide-react";
import {
  Sidebar,
  SidebarContent,
  SidebarFooter,
  SidebarGroup,
  SidebarGroupLabel,
  SidebarHeader,
  SidebarMenu,
  SidebarMenuButton,
  SidebarMenuItem,
  SidebarRail,
  useSidebar,
} from "@/components/sidebar";
import { NavProjects } from "@/core/shell/NavProjects";
import { NavUser } from "@/core/shell/NavUser";
import { buildRecentEntries } from "@/core/shell/recent";
import { ServerStatusCard } from "@/core/shell/ServerStatusCard";
import { ShellMenu } from "@/core/shell/ShellMenu";
import { useRecentSources, useShellSession, useStartNewChat } from "@/core/shell/shellData";
import { TeamSwitcher } from "@/core/shell/TeamSwitcher";

function CreateInteraction() {
  const navigate = useNavigate();
  const startNewChat = useStartNewChat();
  const { isMobile } = useSidebar();
  return (
    <SidebarMenuItem>
      <ShellMenu
        trigger={
          <SidebarMenuButton
            tooltip="Crea interazione"
            className="bg-sidebar-primary text-sidebar-primary-foreground hover:bg-sidebar-primary/90 hover:text-sidebar-primary-foreground data-[state=open]:bg-sidebar-primary/90 data-[state=open]:text-sidebar-primary-foreground"
          >
            <PlusIcon />
            <span>Crea interazione</span>
            <ChevronDownIcon className="ml-auto group-data-[collapsible=icon]:hidden" />
          </SidebarMenuButton>
        }
        className="w-(--radix-dropdown-menu-trigger-width) min-w-48 rounded-lg"
        side={isMobile ? "bottom" : "right"}
        align="start"
        items={[
          { label: "Nuova chat", icon: <MessageSquarePlusIcon />, onSelect: () => void startNewChat() },
          { label: "Nuovo editor", icon: <FilePlusIcon />, onSelect: () => void navigate("/inter/editor") },
        ]}
      />
    </SidebarMenuItem>
  );
}

/** The collapsible sidebar of the signed-in application. */
export function AppSidebar(props: ComponentProps<typeof Sidebar>) {
  const { pathname } = useLocation();
  const { user } = useShellSession();
  const { chats, documents } = useRecentSources();
  const projects = useMemo(() => buildRecentEntries(chats, documents), [chats, documents]);
  const teams = useMemo(
    () => [{ name: user?.name ?? "", logo: user?.image ?? null, plan: "Personal" }],
    [user?.name, user?.image],
  );

  return (
    <Sidebar collapsible="icon" {...props}>
      <SidebarHeader>
        <TeamSwitcher teams={teams} />
      </SidebarHeader>
      <SidebarContent>
        <SidebarGroup>
          <SidebarMenu>
            <CreateInteraction />
            <SidebarMenuItem>
              <SidebarMenuButton
                asChild
                tooltip="Dynamic Context"
                className="h-auto min-h-8 py-1.5"
                isActive={pathname === "/dc" || pathname === "/dc/"}
              >
                <Link to="/dc">
                  <LayersIcon />
                  <span className="flex flex-col leading-tight group-data-[collapsible=icon]:hidden">
                    <span className="font-semibold">Dynamic</span>
                    <span className="text-[10px] tracking-widest text-sidebar-foreground/60">CONTEXT</span>
                  </span>
                </Link>
              </SidebarMenuButton>
            </SidebarMenuItem>
            <SidebarMenuItem>
              <SidebarMenuButton asChild tooltip="Strumenti" isActive={pathname.startsWith("/dc/plugin")}>
                <Link to="/dc/plugins">
                  <WrenchIcon />
                  <span>Strumenti</span>
                </Link>
              </SidebarMenuButton>
            </SidebarMenuItem>
          </SidebarMenu>
        </SidebarGroup>
        <SidebarGroup className="group-data-[collapsible=icon]:hidden">
          <SidebarGroupLabel>Ultime interazioni</SidebarGroupLabel>
          <NavProjects projects={projects} />
        </SidebarGroup>
      </SidebarContent>
      <SidebarFooter>
        <ServerStatusCard />
        <NavUser user={user} />
      </SidebarFooter>
      <SidebarRail />
    </Sidebar>
  );
}
