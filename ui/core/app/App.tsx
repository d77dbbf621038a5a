import { RootProvider } from "@/core/app/RootProvider";
import { MainLayout } from "@/core/shell/MainLayout";
import { Router } from "@/core/shell/Router";

/** RootProvider → (health gate, as it lands) → MainLayout → Router. */
export function App() {
  return (
    <RootProvider>
      <MainLayout>
        <Router />
      </MainLayout>
    </RootProvider>
  );
}
