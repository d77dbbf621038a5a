import { SidebarMenu, SidebarMenuButton, SidebarMenuItem } from "@/components/sidebar";

export interface Team {
  name: string;
  logo?: string | null;
  plan: string;
}

/** Initials shown when a team has no logo: the first two letters of its name, in capitals. */
export function teamInitials(name: string): string {
  return name.trim().slice(0, 2).toUpperCase();
}

/** The sidebar's header: the (single) team of the signed-in user. */
export function TeamSwitcher({ teams }: { teams: Team[] }) {
  const team = teams[0];
  if (!team) return null;
  return (
    <SidebarMenu>
      <SidebarMenuItem>
        <SidebarMenuButton asChild size="lg" className="cursor-default hover:bg-transparent active:bg-transparent">
          <div data-slot="team-switcher">
            <div className="flex aspect-square size-8 shrink-0 items-center justify-center overflow-hidden rounded-lg bg-gray-900 text-xs font-semibold text-white">
              {team.logo ? (
                <img src={team.logo} alt={team.name} className="size-full object-cover" referrerPolicy="no-referrer" />
              ) : (
                <span aria-hidden>{teamInitials(team.name)}</span>
              )}
            </div>
            <div className="grid flex-1 text-left text-sm leading-tight">
              <span className="truncate font-semibold">{team.name}</span>
              <span className="truncate text-xs text-sidebar-foreground/70">{team.plan}</span>
            </div>
          </div>
        </SidebarMenuButton>
      </SidebarMenuItem>
    </SidebarMenu>
  );
}
