// Starts devbox, the substitute box and account server, for end-to-end tests of the interface.
// Loaded by name at run time: the interface's type check must not compile devbox's sources under
// the interface's settings, so only the part used here is typed.

export interface Devbox {
  readonly boxUrl: string;
  readonly authUrl: string;
  close(): Promise<void>;
}

interface DevboxModule {
  startDevbox(options: { fast?: boolean; boxPort?: number; authPort?: number }): Promise<Devbox>;
}

const DEVBOX_PACKAGE = "@orvanta/devbox";

/** A deterministic devbox on free loopback ports, with a temporary data directory. */
export async function startTestDevbox(): Promise<Devbox> {
  const devbox = (await import(/* @vite-ignore */ DEVBOX_PACKAGE)) as DevboxModule;
  return devbox.startDevbox({ fast: true, boxPort: 0, authPort: 0 });
}
