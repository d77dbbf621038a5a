import { useServerStatus } from "@/core/realtime/useServerStatus";
import { ServerStatusView } from "@/core/shell/ServerStatusCard";

/** The card following the shared real-time connection to the box. */
export default function LiveServerStatusCard() {
  const { isConnected, isConnecting, connectedUsers } = useServerStatus();
  return <ServerStatusView isConnected={isConnected} isConnecting={isConnecting} connectedUsers={connectedUsers} />;
}
