/** Service statuses the box reports, switchable at run time so tests can make it unhealthy or slow. */
export const DEFAULT_SERVICES: Readonly<Record<string, string>> = {
  database: "ok",
  vector_store: "ok",
  graphrag: "ok",
  storage: "ok",
  assistant: "ok",
  model_relay: "not_configured",
  docker: "ok",
};

export interface HealthChange {
  services?: Record<string, string | null>;
  delayMs?: number;
  down?: boolean;
  reset?: boolean;
}

export class HealthState {
  services: Record<string, string> = { ...DEFAULT_SERVICES };
  delayMs = 0;
  down = false;

  apply(change: HealthChange): void {
    if (change.reset) {
      this.services = { ...DEFAULT_SERVICES };
      this.delayMs = 0;
      this.down = false;
    }
    for (const [name, status] of Object.entries(change.services ?? {})) {
      if (status === null) delete this.services[name];
      else this.services[name] = status;
    }
    if (change.delayMs !== undefined) this.delayMs = change.delayMs;
    if (change.down !== undefined) this.down = change.down;
  }

  snapshot(): { services: Record<string, string>; delayMs: number; down: boolean } {
    return { services: { ...this.services }, delayMs: this.delayMs, down: this.down };
  }
}
