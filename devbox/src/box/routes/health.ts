import type { Route } from "../../http/app.js";
import { sendJson } from "../../http/app.js";
import type { BoxServices } from "../services.js";

const VERSION = "2.1.0";

/** GET /health: open to everyone; answers as the switches of /dev/health say (down, slow, failing services). */
export function healthRoutes(s: BoxServices, startedAt: number): Route[] {
  return [
    {
      method: "GET",
      path: "/health",
      handler: async ({ res }) => {
        const { delayMs, down, services } = s.health.snapshot();
        if (delayMs > 0) await new Promise((resolve) => setTimeout(resolve, delayMs));
        if (down) return sendJson(res, 503, { error: "The box is down (switched off through /dev/health)" });
        sendJson(res, 200, {
          services,
          server: { name: "devbox", version: VERSION, uptimeSeconds: Math.round((Date.now() - startedAt) / 1000), time: new Date(s.clock.now()).toISOString() },
        });
      },
    },
  ];
}
