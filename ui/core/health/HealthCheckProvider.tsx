// Whether the box at the current address answers: one probe per new address, then up to three
// automatic retries 5 seconds apart while it keeps failing. A probe that passes tells the account
// server the address, so the user's profile remembers the last box that worked.

import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type ReactNode,
} from "react";
import { useAuthUserUpdateboxAdress } from "@/core/api/procedures/auth-user";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { probeHealth, type HealthStatus, type ServiceStatus } from "./probe";

export const MAX_AUTOMATIC_RETRIES = 3;
export const RETRY_DELAY_MS = 5000;

export interface HealthCheckRecord {
  healthStatus: HealthStatus;
  /** The `services` of the last answer, or null. */
  serviceStatus: ServiceStatus | null;
  /** The `server` of the last answer, or null. */
  serverInfo: unknown;
  /** Probes `address` (made the box address when it passes) or the current box address; never rejects. */
  checkHealth: (address?: string) => Promise<boolean>;
  isHealthy: boolean;
  /** How many times the status has turned to "error" (one per failed stretch, not per render). */
  errorEntries: number;
}

const HealthCheckContext = createContext<HealthCheckRecord | null>(null);

export function HealthCheckProvider({ children }: { children: ReactNode }) {
  const { boxAddress, setBoxAddress } = useBoxAddress();
  const [healthStatus, setStatusState] = useState<HealthStatus>("idle");
  const [errorEntries, setErrorEntries] = useState(0);
  // Read when a probe ends, so turning to "error" is counted even when renders are batched.
  const statusNow = useRef<HealthStatus>("idle");
  const setHealthStatus = useCallback((next: HealthStatus) => {
    if (next === "error" && statusNow.current !== "error") setErrorEntries((n) => n + 1);
    statusNow.current = next;
    setStatusState(next);
  }, []);
  const [serviceStatus, setServiceStatus] = useState<ServiceStatus | null>(null);
  const [serverInfo, setServerInfo] = useState<unknown>(null);
  const [retryCount, setRetryCount] = useState(0);

  // Its result and failures (signed out, account server away) change nothing here.
  const { mutate: reportAddress } = useAuthUserUpdateboxAdress();
  const reportRef = useRef(reportAddress);
  reportRef.current = reportAddress;

  const checkHealth = useCallback(
    async (address?: string): Promise<boolean> => {
      const target = address ?? boxAddress;
      if (target === "") {
        setHealthStatus("idle");
        return false;
      }
      setHealthStatus("loading");
      const outcome = await probeHealth(target);
      if (outcome.kind !== "reply") {
        // What an earlier answer said about its services does not describe this address.
        setServiceStatus(null);
        setServerInfo(null);
        setHealthStatus("error");
        return false;
      }
      setServiceStatus(outcome.services);
      setServerInfo(outcome.server);
      if (!outcome.healthy) {
        setHealthStatus("error");
        return false;
      }
      setHealthStatus("success");
      setRetryCount(0);
      if (address !== undefined) setBoxAddress(address);
      reportRef.current(target);
      return true;
    },
    [boxAddress, setBoxAddress, setHealthStatus],
  );

  // A new address is probed at once; before paint, so the card never flashes an error first.
  const lastProbed = useRef<string | null>(null);
  useLayoutEffect(() => {
    if (boxAddress === "") {
      lastProbed.current = null;
      setHealthStatus("error");
      return;
    }
    if (boxAddress === lastProbed.current) return;
    lastProbed.current = boxAddress;
    void checkHealth();
  }, [boxAddress, checkHealth, setHealthStatus]);

  // Automatic retries; any change of status, count or address cancels the pending one.
  useEffect(() => {
    if (healthStatus !== "error" || boxAddress === "" || retryCount >= MAX_AUTOMATIC_RETRIES) return;
    const timer = setTimeout(() => {
      setRetryCount((count) => count + 1);
      void checkHealth();
    }, RETRY_DELAY_MS);
    return () => clearTimeout(timer);
  }, [healthStatus, retryCount, boxAddress, checkHealth]);

  const value = useMemo<HealthCheckRecord>(
    () => ({
      healthStatus,
      serviceStatus,
      serverInfo,
      checkHealth,
      isHealthy: healthStatus === "success",
      errorEntries,
    }),
    [healthStatus, serviceStatus, serverInfo, checkHealth, errorEntries],
  );
  return <HealthCheckContext.Provider value={value}>{children}</HealthCheckContext.Provider>;
}

export function useHealthCheck(): HealthCheckRecord {
  const record = useContext(HealthCheckContext);
  if (!record) throw new Error("useHealthCheck must be used within a HealthCheckProvider");
  return record;
}
