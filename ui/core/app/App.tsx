import { RootProvider } from "@/core/app/RootProvider";
import { Router } from "@/core/shell/Router";

/** RootProvider → (health gate → main layout, as they land) → Router. */
export function App() {
  return (
    <RootProvider>
      <Router />
    </RootProvider>
  );
}
