import { RootProvider } from "@/core/app/RootProvider";
import { HealthCheckGate } from "@/core/health/HealthCheckGate";
import { HealthCheckProvider } from "@/core/health/HealthCheckProvider";
import { PermissionUpdates } from "@/core/realtime/usePermissionUpdates";
import { RouterNoUath } from "@/core/session/RouterNoUath";
import { MainLayout } from "@/core/shell/MainLayout";
import { Router } from "@/core/shell/Router";
import { UpdateNotification } from "@/core/update/UpdateNotification";

/** RootProvider → health check → health gate → MainLayout (signed out: the sign-in routes) → Router,
 * with the live access updates of the signed-in user beside it. */
export function App() {
  return (
    <RootProvider>
      <HealthCheckProvider>
        <HealthCheckGate>
          <MainLayout signedOut={<RouterNoUath />} updateNotice={<UpdateNotification />}>
            <PermissionUpdates />
            <Router />
          </MainLayout>
        </HealthCheckGate>
      </HealthCheckProvider>
    </RootProvider>
  );
}
