// Unsaved work and the window: closing it saves now (and lets the browser ask before closing),
// and hiding it (another window, a minimised one) saves now too.

export interface PendingSave {
  readonly unsaved: boolean;
  flush(): Promise<unknown>;
}

/** Watches the window for `pending`; returns the function that stops watching. */
export function saveOnLeave(pending: PendingSave): () => void {
  const beforeUnload = (event: BeforeUnloadEvent) => {
    if (!pending.unsaved) return;
    void pending.flush();
    event.preventDefault();
    event.returnValue = "";
  };
  const hidden = () => {
    if (document.visibilityState === "hidden" && pending.unsaved) void pending.flush();
  };
  window.addEventListener("beforeunload", beforeUnload);
  document.addEventListener("visibilitychange", hidden);
  return () => {
    window.removeEventListener("beforeunload", beforeUnload);
    document.removeEventListener("visibilitychange", hidden);
  };
}
