// The host's update commands and events, and the texts the update notice derives from them.
import { invoke, listen, type UnlistenFn } from "@/core/host";

/** What `check_for_updates` resolves with. */
export interface UpdateCheckResult {
  available: boolean;
  version?: string;
  body?: string;
  date?: string;
}

/** The payload of `update-progress`: bytes so far, the download's length if known, and the percentage. */
export interface UpdateProgress {
  downloaded: number;
  total: number | null;
  progress: number;
}

export const UPDATE_PROGRESS_EVENT = "update-progress";
export const UPDATE_DOWNLOAD_FINISHED_EVENT = "update-download-finished";

export function checkForUpdates(): Promise<UpdateCheckResult> {
  return invoke<UpdateCheckResult>("check_for_updates");
}

type OfferListener = (offer: UpdateCheckResult) => void;
const offerListeners = new Set<OfferListener>();

/**
 * Hands an offer found by a check made elsewhere (the settings page's "Check for Updates") to the
 * update notice, which then offers its download as if its own check had found it.
 */
export function announceUpdateOffer(offer: UpdateCheckResult): void {
  if (!offer.available) return;
  for (const listener of offerListeners) listener(offer);
}

/** Hears every offer announced with `announceUpdateOffer`; the returned function stops it. */
export function onUpdateOffer(listener: OfferListener): () => void {
  offerListeners.add(listener);
  return () => void offerListeners.delete(listener);
}

/**
 * What `install_update` resolves with: null once the update is in place, or, when the host handed
 * it to the system (a package install), `next`: what the system does with it now, for the user.
 */
export type InstallResult = { next: string } | null;

/** Downloads, verifies and installs the offered update; progress arrives as events meanwhile. */
export function installUpdate(): Promise<InstallResult> {
  return invoke<InstallResult>("install_update");
}

export function restartApp(): Promise<null> {
  return invoke<null>("restart_app");
}

export function onUpdateProgress(handler: (progress: UpdateProgress) => void): Promise<UnlistenFn> {
  return listen<UpdateProgress>(UPDATE_PROGRESS_EVENT, (event) => handler(event.payload));
}

export function onUpdateDownloadFinished(handler: () => void): Promise<UnlistenFn> {
  return listen<null>(UPDATE_DOWNLOAD_FINISHED_EVENT, () => handler());
}

/** Bytes as megabytes with one decimal. */
export function megabytes(bytes: number): string {
  return (bytes / 1024 / 1024).toFixed(1);
}

/** "12.3 MB / 45.6 MB", or null when the download's length is unknown. */
export function downloadedOfTotal({ downloaded, total }: UpdateProgress): string | null {
  if (total === null || total === undefined) return null;
  return `${megabytes(downloaded)} MB / ${megabytes(total)} MB`;
}

export function percentText(progress: number): string {
  return `${progress.toFixed(1)}%`;
}

export const INSTALL_FAILED_DESCRIPTION = "Could not install the update. Please try again.";

/** The description of the "Update Failed" toast for a failed installation. */
export function installFailureDescription(failure: unknown): string {
  const message =
    failure !== null && typeof failure === "object" && "message" in failure && typeof failure.message === "string"
      ? failure.message
      : undefined;
  if (message === undefined) return INSTALL_FAILED_DESCRIPTION;
  if (message.includes("404")) return "Update file not found (404). Please contact support.";
  if (message.includes("network")) return "Network error. Please check your internet connection.";
  return INSTALL_FAILED_DESCRIPTION;
}
