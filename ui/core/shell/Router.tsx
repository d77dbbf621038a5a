import { useLocation } from "react-router";
import { Logo } from "@/core/app/Logo";

/** The route table. Until the screens exist every path shows the start page. */
export function Router() {
  const location = useLocation();
  return (
    <main className="flex min-h-screen flex-col items-center justify-center gap-4 bg-white text-gray-900">
      <Logo size={2} />
      <p data-testid="current-route" className="text-sm text-gray-500">
        {location.pathname}
      </p>
    </main>
  );
}
