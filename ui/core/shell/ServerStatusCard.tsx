import { LoaderCircleIcon, UsersIcon, WifiIcon, WifiOffIcon } from "lucide-react";
import { cn } from "@/components/utils";
import { useServerStatus } from "@/core/realtime/useServerStatus";

type Phase = "connected" | "connecting" | "disconnected";

const look: Record<Phase, { label: string; text: string; dot: string; Icon: typeof WifiIcon }> = {
  connected: { label: "Connected", text: "text-green-600", dot: "bg-green-500", Icon: WifiIcon },
  connecting: {
    label: "Connecting...",
    text: "text-yellow-600",
    dot: "bg-yellow-500 animate-pulse",
    Icon: LoaderCircleIcon,
  },
  disconnected: { label: "Disconnected", text: "text-red-600", dot: "bg-red-500", Icon: WifiOffIcon },
};

/** The state of the real-time channel to the box and the users online. */
export function ServerStatusCard() {
  const { isConnected, isConnecting, connectedUsers } = useServerStatus();
  const phase: Phase = isConnected ? "connected" : isConnecting ? "connecting" : "disconnected";
  const { label, text, dot, Icon } = look[phase];
  return (
    <div
      data-slot="server-status-card"
      data-state={phase}
      className="rounded-lg border border-sidebar-border bg-background p-3 text-xs group-data-[collapsible=icon]:border-0 group-data-[collapsible=icon]:bg-transparent group-data-[collapsible=icon]:p-2"
      title={`${label} · Users online: ${connectedUsers}`}
    >
      <div className={cn("flex items-center gap-2 font-medium", text, phase === "connecting" && "animate-pulse")}>
        <Icon className={cn("size-4 shrink-0", phase === "connecting" && "animate-spin")} aria-hidden />
        <span className="group-data-[collapsible=icon]:hidden" role="status">
          {label}
        </span>
        <span
          className={cn("ml-auto size-2 shrink-0 rounded-full group-data-[collapsible=icon]:hidden", dot)}
          aria-hidden
        />
      </div>
      <div className="mt-2 flex items-center gap-2 text-gray-600 group-data-[collapsible=icon]:hidden">
        <UsersIcon className="size-3.5" aria-hidden />
        <span>Users online</span>
        <span data-testid="users-online" className="ml-auto font-semibold text-gray-900 tabular-nums">
          {connectedUsers}
        </span>
      </div>
    </div>
  );
}
