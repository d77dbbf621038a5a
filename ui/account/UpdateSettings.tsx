// The update card: the running version and a check for a newer one through the host's updater.
// A newer version is installed from the update notice, which the check hands the offer to.

import { useEffect, useState } from "react";
import { AlertCircleIcon, CheckCircle2Icon, Loader2Icon, RefreshCwIcon } from "lucide-react";
import { Button } from "@/components/button";
import { Card, CardContent, CardDescription, CardHeader, CardTitle } from "@/components/card";
import { invoke } from "@/core/host";
import { useToast } from "@/core/shell/toast";
import { announceUpdateOffer, checkForUpdates } from "@/core/update/host-update";
import { checkFailedBoxText, checkFailedToastText, failureText, UP_TO_DATE_TEXT } from "./update-texts";

type CheckStatus = "idle" | "up-to-date" | "error";

export function UpdateSettings() {
  const { toast } = useToast();
  const [version, setVersion] = useState<string | null>(null);
  const [checking, setChecking] = useState(false);
  const [status, setStatus] = useState<CheckStatus>("idle");
  const [errorText, setErrorText] = useState("");

  useEffect(() => {
    let current = true;
    invoke<string>("app_version").then(
      (v) => current && setVersion(String(v)),
      (error: unknown) => console.warn("Failed to get the app version:", failureText(error)),
    );
    return () => {
      current = false;
    };
  }, []);

  const check = async () => {
    setChecking(true);
    setStatus("idle");
    setErrorText("");
    try {
      const result = await checkForUpdates();
      if (result.available) {
        setStatus("idle");
        toast({ title: "Update Available", description: `Version ${result.version ?? ""} is ready to install` });
        announceUpdateOffer(result);
      } else {
        setStatus("up-to-date");
        toast({ title: "No Updates Available", description: UP_TO_DATE_TEXT });
      }
    } catch (error) {
      console.error("Failed to check for updates:", error);
      const text = failureText(error);
      setErrorText(text);
      setStatus("error");
      toast({ title: "Update Check Failed", description: checkFailedToastText(text), variant: "destructive" });
    } finally {
      setChecking(false);
    }
  };

  return (
    <Card data-slot="update-settings">
      <CardHeader>
        <CardTitle>Application Updates</CardTitle>
        <CardDescription>Keep your application up to date with the latest features and security fixes.</CardDescription>
      </CardHeader>
      <CardContent className="flex flex-col gap-4">
        <div className="flex flex-wrap items-center justify-between gap-3">
          <div>
            <p className="text-sm font-medium">Current Version</p>
            <p data-slot="app-version" className="text-sm text-muted-foreground">
              {version ?? "Loading..."}
            </p>
          </div>
          <Button type="button" variant="outline" disabled={checking} onClick={() => void check()}>
            {checking ? (
              <>
                <Loader2Icon className="animate-spin" aria-hidden />
                Checking...
              </>
            ) : (
              <>
                <AlertCircleIcon aria-hidden />
                Check for Updates
              </>
            )}
          </Button>
        </div>
        {status === "up-to-date" && (
          <div
            role="status"
            className="flex items-center gap-2 rounded-md border border-green-200 bg-green-50 p-3 text-sm text-green-800"
          >
            <CheckCircle2Icon className="size-4" aria-hidden />
            {UP_TO_DATE_TEXT}
          </div>
        )}
        {status === "error" && (
          <div role="alert" className="rounded-md border border-red-200 bg-red-50 p-3 text-sm text-red-800">
            <p className="flex items-center gap-2 font-medium">
              <RefreshCwIcon className="size-4" aria-hidden />
              Update check failed
            </p>
            <p>{checkFailedBoxText(errorText)}</p>
          </div>
        )}
      </CardContent>
    </Card>
  );
}
