// The update notice: asks the host for a newer version when it mounts and every hour, announces
// one with a toast and a floating button, and walks the user through download and restart in a
// dialog. An offer found by the settings page's check brings the same button and dialog. Failures
// of the check stay in the console; only the user's own actions raise toasts.

import { useCallback, useEffect, useRef, useState } from "react";
import { CircleCheckIcon, DownloadIcon, Loader2Icon, RefreshCwIcon } from "lucide-react";
import { Button } from "@/components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { Progress } from "@/components/progress";
import type { UnlistenFn } from "@/core/host";
import { useToast } from "@/core/shell/toast";
import {
  checkForUpdates,
  downloadedOfTotal,
  installFailureDescription,
  installUpdate,
  onUpdateDownloadFinished,
  onUpdateOffer,
  onUpdateProgress,
  percentText,
  restartApp,
  type UpdateCheckResult,
  type UpdateProgress,
} from "./host-update";

/** How often the notice asks the host again: one hour. */
export const UPDATE_CHECK_INTERVAL_MS = 3_600_000;

export function UpdateNotification() {
  const { toast } = useToast();
  const [result, setResult] = useState<UpdateCheckResult | null>(null);
  const [open, setOpen] = useState(false);
  const [downloading, setDownloading] = useState(false);
  const [downloaded, setDownloaded] = useState(false);
  const [progress, setProgress] = useState<UpdateProgress | null>(null);
  // What the system does next with an update the host handed to it (package installs).
  const [handedOver, setHandedOver] = useState<string | null>(null);
  // Read by the hourly check and the buttons, which must see the latest value at once.
  const downloadingNow = useRef(false);
  // The running installation; "Restart Now" waits for it, so it never relaunches the old build
  // while the host is still verifying and putting the new one in place.
  const installation = useRef<Promise<boolean> | null>(null);
  const mounted = useRef(false);

  const check = useCallback(async () => {
    if (downloadingNow.current) return;
    let next: UpdateCheckResult;
    try {
      next = await checkForUpdates();
    } catch (error) {
      console.warn("Update check failed:", error instanceof Error ? error.message : error);
      return;
    }
    if (!mounted.current) return;
    setResult(next);
    if (!next.available) return;
    toast({
      title: "Update Available",
      description: `Version ${next.version ?? ""} is ready to install`,
      action: { label: "View", onClick: () => setOpen(true) },
    });
  }, [toast]);

  useEffect(() => {
    mounted.current = true;
    let active = true;
    const stops: UnlistenFn[] = [];
    // A listener that registers only after unmounting is removed at once.
    const keep = (pending: Promise<UnlistenFn>) =>
      pending.then(
        (stop) => (active ? stops.push(stop) : stop()),
        (error: unknown) => console.warn("Update events unavailable:", error instanceof Error ? error.message : error),
      );
    void keep(onUpdateProgress(setProgress));
    void keep(
      onUpdateDownloadFinished(() => {
        downloadingNow.current = false;
        setDownloading(false);
        setDownloaded(true);
      }),
    );
    void check();
    const timer = setInterval(() => void check(), UPDATE_CHECK_INTERVAL_MS);
    // An offer found elsewhere was already announced there: only the button and dialog follow.
    const stopOffers = onUpdateOffer((offer) => {
      if (!downloadingNow.current) setResult(offer);
    });
    return () => {
      stopOffers();
      active = false;
      mounted.current = false;
      clearInterval(timer);
      for (const stop of stops) stop();
    };
  }, [check]);

  const download = () => {
    if (!result?.available || downloadingNow.current) return;
    downloadingNow.current = true;
    setDownloading(true);
    setDownloaded(false);
    setProgress(null);
    setHandedOver(null);
    installation.current = installUpdate().then(
      (installed) => {
        if (mounted.current && installed?.next) setHandedOver(installed.next);
        return true;
      },
      (error: unknown) => {
        console.warn("Update installation failed:", error instanceof Error ? error.message : error);
        toast({ title: "Update Failed", description: installFailureDescription(error), variant: "destructive" });
        downloadingNow.current = false;
        setDownloading(false);
        setDownloaded(false);
        return false;
      },
    );
  };

  const restart = async () => {
    if (installation.current && !(await installation.current)) return;
    try {
      await restartApp();
    } catch (error) {
      console.warn("Restart failed:", error instanceof Error ? error.message : error);
      toast({
        title: "Restart Failed",
        description: "Please restart the application manually.",
        variant: "destructive",
      });
    }
  };

  if (!result?.available) return null;

  const mbLine = progress ? downloadedOfTotal(progress) : null;
  return (
    <>
      {!open && (
        <Button
          data-slot="update-button"
          className="fixed right-6 bottom-6 z-40 h-11 rounded-full px-5 shadow-lg"
          onClick={() => setOpen(true)}
        >
          <DownloadIcon aria-hidden />
          Update Available
        </Button>
      )}
      <Dialog open={open} onOpenChange={setOpen}>
        <DialogContent data-slot="update-dialog">
          <DialogHeader>
            <DialogTitle className="flex items-center gap-2">
              {downloaded ? (
                <CircleCheckIcon className="size-5 text-green-600" aria-hidden />
              ) : downloading ? (
                <RefreshCwIcon className="size-5 animate-spin text-blue-600" aria-hidden />
              ) : (
                <DownloadIcon className="size-5 text-blue-600" aria-hidden />
              )}
              {downloaded ? "Update Ready" : "Update Available"}
            </DialogTitle>
            <DialogDescription>
              {downloaded
                ? "The update has been downloaded and is ready to install."
                : `Version ${result.version ?? ""} is available for download.`}
            </DialogDescription>
          </DialogHeader>

          {!downloaded && result.body ? (
            <div data-slot="update-notes" className="rounded-md border bg-muted/50 p-3 text-sm">
              <p className="mb-1 font-medium">What's New:</p>
              <p className="max-h-48 overflow-y-auto whitespace-pre-wrap text-muted-foreground">{result.body}</p>
            </div>
          ) : null}

          {downloading && progress ? (
            <div data-slot="update-progress" className="flex flex-col gap-2 text-sm">
              <div className="flex items-center justify-between">
                <span>Downloading update...</span>
                <span className="tabular-nums">{percentText(progress.progress)}</span>
              </div>
              <Progress value={progress.progress} aria-label="Download progress" />
              {mbLine !== null && <p className="text-xs text-muted-foreground tabular-nums">{mbLine}</p>}
            </div>
          ) : null}

          {downloaded && (
            <p
              data-slot="update-ready"
              className="rounded-md border border-green-200 bg-green-50 p-3 text-sm text-green-800"
            >
              The update has been downloaded successfully. Restart the application to complete the installation.
            </p>
          )}
          {downloaded && handedOver && (
            <p data-slot="update-next" className="rounded-md border p-3 text-sm">
              {handedOver}
            </p>
          )}

          <DialogFooter>
            {downloaded ? (
              <>
                <Button variant="outline" onClick={() => setOpen(false)}>
                  Restart Later
                </Button>
                <Button onClick={() => void restart()}>Restart Now</Button>
              </>
            ) : downloading ? (
              <Button disabled>
                <Loader2Icon className="animate-spin" aria-hidden />
                Downloading...
              </Button>
            ) : (
              <>
                <Button variant="outline" onClick={() => setOpen(false)}>
                  Later
                </Button>
                <Button onClick={download}>Download Update</Button>
              </>
            )}
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </>
  );
}
