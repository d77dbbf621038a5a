import { lazy, Suspense } from "react";
import { RootProvider } from "@/core/app/RootProvider";
import { HealthCheckGate } from "@/core/health/HealthCheckGate";
import { HealthCheckProvider } from "@/core/health/HealthCheckProvider";
import { RouterNoUath } from "@/core/session/RouterNoUath";
import { MainLayout } from "@/core/shell/MainLayout";
import { Router } from "@/core/shell/Router";

// Renders nothing; it brings the real-time channel's client with it, so it loads after the first render.
const PermissionUpdates = lazy(() =>
  import("@/core/realtime/usePermissionUpdates").then((module) => ({ default: module.PermissionUpdates })),
);

// Shows nothing until the host offers an update; its dialog and progress bar load after the first render.
const UpdateNotification = lazy(() =>
  import("@/core/update/UpdateNotification").then((module) => ({ default: module.UpdateNotification })),
);

/** RootProvider → health check → health gate → MainLayout (signed out: the sign-in routes) → Router,
 * with the live access updates of the signed-in user beside it. */
export function App() {
  return (
    <RootProvider>
      <HealthCheckProvider>
        <HealthCheckGate>
          <MainLayout
            signedOut={<RouterNoUath />}
            updateNotice={
              <Suspense fallback={null}>
                <UpdateNotification />
              </Suspense>
            }
          >
            <Suspense fallback={null}>
              <PermissionUpdates />
            </Suspense>
            <Router />
          </MainLayout>
        </HealthCheckGate>
      </HealthCheckProvider>
    </RootProvider>
  );
}
