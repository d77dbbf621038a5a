import { lazy, Suspense } from "react";
import { LoaderCircleIcon, UsersIcon, WifiIcon, WifiOffIcon } from "lucide-react";
import { cn } from "@/components/utils";
import { useBoxAddress } from "@/core/box/BoxAddressContext";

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

export interface ServerStatusViewProps {
  isConnected: boolean;
  isConnecting: boolean;
  connectedUsers: number;
}

/** The card itself, for a given state of the channel. */
export function ServerStatusView({ isConnected, isConnecting, connectedUsers }: ServerStatusViewProps) {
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

// The real-time channel's client comes with the live card, after the shell's first render; until
// then the card shows what the live one shows before its connection answers: connecting to the
// box, or disconnected when there is no box address, with nobody online.
const LiveServerStatusCard = lazy(() => import("@/core/shell/LiveServerStatusCard"));

/** The state of the real-time channel to the box and the users online. */
export function ServerStatusCard() {
  const { boxAddress } = useBoxAddress();
  return (
    <Suspense fallback={<ServerStatusView isConnected={false} isConnecting={Boolean(boxAddress)} connectedUsers={0} />}>
      <LiveServerStatusCard />
    </Suspense>
  );
}
