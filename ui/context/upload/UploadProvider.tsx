// The per-collection upload controller for the screens of one collection. One controller per
// collection lives as long as the page: leaving the collection's screen does not stop its batch,
// and coming back shows it still running. Several upload menus on one screen share it.

import { createContext, useContext, useEffect, useSyncExternalStore, type ReactNode } from "react";
import { toast } from "@/core/shell/toast";
import type { SendIngestion } from "./transfer";
import { UploadController, type UploadFilesInput, type UploadTarget } from "./upload-controller";
import type { UploadState } from "./upload-state";

export const LEAVE_WHILE_UPLOADING = "Files are still uploading. Are you sure you want to leave?";

const controllers = new Map<string, UploadController>();

/** The one controller of a collection, made on first use. */
/** The last segment of a path of the box's file tree. */
function fileName(path: string): string {
  return path.slice(path.lastIndexOf("/") + 1);
}

export function uploadControllerFor(collectionId: string, send?: SendIngestion): UploadController {
  let controller = controllers.get(collectionId);
  if (!controller) {
    controller = new UploadController({
      collectionId,
      send,
      onReplaced: (path) => toast(`${fileName(path)} replaced the stored file with the same name`),
    });
    controllers.set(collectionId, controller);
  }
  return controller;
}

/** Forgets every controller (tests start each case from storage). */
export function forgetUploadControllers(): void {
  for (const controller of controllers.values()) controller.dispose();
  controllers.clear();
}

export interface UploadApi {
  uploadFiles: (input: UploadFilesInput) => Promise<void>;
  uploadState: UploadState;
  removeFromLocalStorage: (id: string) => void;
  /** Sends a failed file again (its bytes are still held). */
  retryUpload: (id: string, target?: UploadTarget) => Promise<void>;
  /** Sends a failed or interrupted file again from a file chosen anew. */
  chooseAgain: (id: string, file: File, target: UploadTarget) => Promise<void>;
}

/** The upload controller of `collectionId`, with its state as it changes. */
export function useEnhancedUpload(collectionId: string, send?: SendIngestion): UploadApi {
  const controller = uploadControllerFor(collectionId, send);
  const uploadState = useSyncExternalStore(controller.subscribe, controller.getState);

  // While a batch runs, leaving or reloading asks first; the latest state is written as the page goes.
  useEffect(() => {
    const confirmLeave = (event: BeforeUnloadEvent) => {
      if (!controller.getState().isUploading) return;
      event.preventDefault();
      event.returnValue = LEAVE_WHILE_UPLOADING;
      return LEAVE_WHILE_UPLOADING;
    };
    const save = () => controller.flush();
    window.addEventListener("beforeunload", confirmLeave);
    window.addEventListener("pagehide", save);
    return () => {
      window.removeEventListener("beforeunload", confirmLeave);
      window.removeEventListener("pagehide", save);
    };
  }, [controller]);

  return {
    uploadFiles: controller.uploadFiles,
    uploadState,
    removeFromLocalStorage: controller.removeFromLocalStorage,
    retryUpload: controller.retryUpload,
    chooseAgain: controller.chooseAgain,
  };
}

const UploadContext = createContext<(UploadApi & { collectionId: string }) | null>(null);

export interface UploadProviderProps {
  collectionId: string;
  children: ReactNode;
  /** The ingestion transport; XMLHttpRequest unless a test needs another. */
  send?: SendIngestion;
}

export function UploadProvider({ collectionId, children, send }: UploadProviderProps) {
  const api = useEnhancedUpload(collectionId, send);
  return <UploadContext.Provider value={{ ...api, collectionId }}>{children}</UploadContext.Provider>;
}

/** The upload controller of the surrounding `UploadProvider`. */
export function useUpload(): UploadApi & { collectionId: string } {
  const value = useContext(UploadContext);
  if (!value) throw new Error("useUpload must be used within an UploadProvider");
  return value;
}
