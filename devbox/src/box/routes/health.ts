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
        if (delayMs > 0) {
          // A caller that gives up ends the wait too.
          await new Promise<void>((resolve) => {
            const timer = setTimeout(resolve, delayMs);
            res.once("close", () => {
              clearTimeout(timer);
              resolve();
            });
          });
          if (res.destroyed) return;
        }
        if (down) return sendJson(res, 503, { error: "The box is down (switched off through /dev/health)" });
        sendJson(res, 200, {
          services,
          server: {
            name: "devbox",
            version: VERSION,
            uptimeSeconds: Math.round((Date.now() - startedAt) / 1000),
            time: new Date(s.clock.now()).toISOString(),
          },
        });
      },
    },
  ];
}
