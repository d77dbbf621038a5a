// The box's health probe: GET <address>/health, given up after 5 seconds. A box is healthy when
// it lists its services and every one is "ok" or "not_configured".

import { normalizeUrl } from "@/core/config";

export type HealthStatus = "idle" | "loading" | "success" | "error";

export type ServiceStatus = Record<string, string>;

export const HEALTH_TIMEOUT_MS = 5000;

const PASSING = new Set(["ok", "not_configured"]);

export type ProbeOutcome =
  /** The box answered with JSON; `healthy` says whether every service passes. */
  | { kind: "reply"; healthy: boolean; services: ServiceStatus | null; server: unknown }
  /** The box answered outside the 200 range. */
  | { kind: "refused"; httpStatus: number }
  /** No answer within the limit, a network failure, or a body that is not JSON. */
  | { kind: "unreachable" };

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** Every listed service passes; an empty list passes, a missing one does not. */
export function servicesHealthy(services: unknown): boolean {
  return (
    isRecord(services) && Object.values(services).every((status) => typeof status === "string" && PASSING.has(status))
  );
}

/** Names of the services whose status is exactly "error". */
export function failedServices(services: ServiceStatus | null): string[] {
  return services ? Object.keys(services).filter((name) => services[name] === "error") : [];
}

export async function probeHealth(target: string, fetchImpl: typeof fetch = fetch): Promise<ProbeOutcome> {
  const controller = new AbortController();
  const timer = setTimeout(
    () => controller.abort(new DOMException("The health check timed out", "TimeoutError")),
    HEALTH_TIMEOUT_MS,
  );
  try {
    const response = await fetchImpl(`${target}/health`, { mode: "cors", signal: controller.signal });
    if (!response.ok) return { kind: "refused", httpStatus: response.status };
    const body: unknown = await response.json();
    const services = isRecord(body) && isRecord(body.services) ? (body.services as ServiceStatus) : null;
    const server = isRecord(body) && "server" in body ? body.server : null;
    const healthy = servicesHealthy(isRecord(body) ? body.services : undefined);
    if (!healthy) console.warn("Some services are not healthy:", isRecord(body) ? body.services : undefined);
    return { kind: "reply", healthy, services, server };
  } catch (error) {
    console.error("Health check error:", error);
    return { kind: "unreachable" };
  } finally {
    clearTimeout(timer);
  }
}

/**
 * What the user typed into the connection card, as a box address: without blanks around it,
 * "http://" in front unless it begins with "http", and no trailing "/".
 */
export function typedBoxAddress(text: string): string {
  const trimmed = text.trim();
  return normalizeUrl(/^http/i.test(trimmed) ? trimmed : `http://${trimmed}`);
}
