import { lazy, Suspense, type ReactNode } from "react";
import { Loader2Icon } from "lucide-react";
import { Logo } from "@/core/brand/Logo";
import { Page } from "@/core/shell/Page";
import { useDeepLink } from "@/core/session/DeepLinkProvider";
import { useShellSession } from "@/core/shell/shellData";

// The toast area loads after the first render; a toast asked for meanwhile shows once it is there.
const Toaster = lazy(() => import("@/components/sonner").then((module) => ({ default: module.Toaster })));

/** Shows the shell only to a signed-in user; `signedOut` is what everyone else sees. */
export function SessionGate({ children, signedOut }: { children: ReactNode; signedOut?: ReactNode }) {
  const { status } = useShellSession();
  // A sign-in link still being looked at may sign the user in: the signed-out screens wait for it.
  const { linkWaiting } = useDeepLink();
  if (status === "loading" || (status === "unauthenticated" && linkWaiting)) {
    return (
      <div data-slot="session-loading" className="flex h-svh w-full flex-col items-center justify-center gap-4">
        <Logo size={1} />
        <Loader2Icon className="size-6 animate-spin text-gray-500" aria-label="Loading" />
      </div>
    );
  }
  if (status !== "authenticated") return <>{signedOut ?? null}</>;
  return <Page>{children}</Page>;
}

/**
 * The application's frame: the session gate around the main area holding the route table, the
 * toast surface, and the update notice.
 */
export function MainLayout({
  children,
  signedOut,
  updateNotice,
}: {
  children: ReactNode;
  /** The signed-out route table (sign-in screen). */
  signedOut?: ReactNode;
  /** The update notice (floating button and dialog). */
  updateNotice?: ReactNode;
}) {
  return (
    <>
      <SessionGate signedOut={signedOut}>
        <div data-slot="main-area" className="relative flex min-h-svh w-full flex-1 flex-col">
          {children}
        </div>
      </SessionGate>
      <Suspense fallback={null}>
        <Toaster />
      </Suspense>
      {updateNotice}
    </>
  );
}
