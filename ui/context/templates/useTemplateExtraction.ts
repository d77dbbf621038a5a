// The extraction of a template from documents, as the template page runs it: the chosen files and
// options, the running mark, the box's task and its progress from the real-time channel, kept in
// local storage so that a reload finds a running extraction again.

import { useCallback, useEffect, useRef, useState } from "react";
import { useDocTemplateExtractFromDocument } from "@/core/api/procedures/doc-template";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { readTaskUpdate } from "@/core/realtime/attachment-status";
import { SocketEvents } from "@/core/realtime/events";
import { getSocket, getSocketUrl } from "@/core/realtime/socket";
import { toast } from "@/core/shell/toast";
import {
  forgetExtraction,
  persistExtraction,
  progressOf,
  readAsDataUrl,
  refuseFiles,
  restoreExtraction,
  type ExtractionProgress,
  type ExtractionType,
} from "./extraction";

export const DONE_AT_ONCE_REFRESH_MS = 500;

export interface ExtractionOptions {
  extractionType: ExtractionType;
  focusAreas: string;
  specialInstructions: string;
}

export const DEFAULT_OPTIONS: ExtractionOptions = {
  extractionType: "standard",
  focusAreas: "",
  specialInstructions: "",
};

export interface TemplateExtraction {
  shown: boolean;
  running: boolean;
  files: File[];
  progress: ExtractionProgress | null;
  options: ExtractionOptions;
  advanced: boolean;
  toggleShown: () => void;
  addFiles: (files: File[]) => void;
  setOptions: (change: Partial<ExtractionOptions>) => void;
  setAdvanced: (open: boolean) => void;
  extract: () => Promise<void>;
  cancel: () => void;
  close: () => void;
}

export interface ExtractionHooks {
  /** The version of the section list the page holds now. */
  version: () => number | undefined;
  /** Before the documents are sent: the page saves what it holds and stops editing. */
  beforeStart: () => Promise<void>;
  /** The box wrote the sections: the page reads them again. */
  onWritten: () => Promise<void> | void;
  /** The extraction ended without writing: editing goes on. */
  onEnded: () => void;
}

const messageOf = (error: unknown, fallback: string): string =>
  error instanceof Error && error.message ? error.message : fallback;

export function useTemplateExtraction(
  templateId: string,
  loadedVersion: number | undefined,
  hooks: ExtractionHooks,
): TemplateExtraction {
  const { boxAddress } = useBoxAddress();
  const request = useDocTemplateExtractFromDocument();
  const hooksRef = useRef(hooks);
  hooksRef.current = hooks;
  // Restored once on opening: a running extraction of the last 10 minutes comes back.
  const [restored] = useState(() => restoreExtraction(localStorage, templateId, Date.now(), loadedVersion));
  const startVersion = useRef<number | undefined>(restored?.version);
  const [shown, setShown] = useState(restored !== null);
  const [running, setRunning] = useState(restored !== null);
  const runningRef = useRef(restored !== null);
  const [taskId, setTaskId] = useState<string | null>(restored?.taskId ?? null);
  const taskRef = useRef<string | null>(restored?.taskId ?? null);
  const [progress, setProgress] = useState<ExtractionProgress | null>(restored?.progress ?? null);
  const [files, setFiles] = useState<File[]>([]);
  const [options, setOptionsState] = useState<ExtractionOptions>(DEFAULT_OPTIONS);
  const [advanced, setAdvanced] = useState(false);

  const end = useCallback(() => {
    runningRef.current = false;
    setRunning(false);
  }, []);

  const forgetTask = useCallback(() => {
    taskRef.current = null;
    setTaskId(null);
    setProgress(null);
    forgetExtraction(localStorage, templateId);
  }, [templateId]);

  const dropChoices = useCallback(() => {
    setFiles([]);
    setOptionsState(DEFAULT_OPTIONS);
    setAdvanced(false);
  }, []);

  useEffect(() => {
    if (!boxAddress || !taskId) return;
    const socket = getSocket(getSocketUrl(boxAddress));
    const onUpdate = (payload: unknown) => {
      const update = readTaskUpdate(payload);
      const next = progressOf(update, taskRef.current);
      if (!next) return;
      if (next.status === "completed") {
        toast.success("Template extracted successfully!");
        end();
        setShown(false);
        dropChoices();
        forgetTask();
        void Promise.resolve(hooksRef.current.onWritten()).catch((error: unknown) =>
          console.error("Reading the extracted template failed:", error),
        );
      } else if (next.status === "error" || next.status === "failed") {
        toast.error(
          next.message || (typeof update?.error === "string" && update.error) || "Failed to extract template",
        );
        end();
        forgetTask();
        hooksRef.current.onEnded();
      } else {
        setProgress(next);
        persistExtraction(localStorage, templateId, {
          taskId: taskRef.current!,
          progress: next,
          timestamp: Date.now(),
        });
      }
    };
    socket.on(SocketEvents.taskUpdate, onUpdate);
    return () => {
      socket.off(SocketEvents.taskUpdate, onUpdate);
    };
  }, [boxAddress, taskId, templateId, end, forgetTask, dropChoices]);

  const extract = useCallback(async () => {
    // Refused while one runs, also within the same instant: the mark is set before any await.
    if (runningRef.current) return;
    if (files.length === 0) {
      toast.error("Please upload a document first");
      return;
    }
    const refusal = refuseFiles(files);
    if (refusal) {
      toast.error(refusal);
      return;
    }
    runningRef.current = true;
    setRunning(true);
    const chosen = files;
    let documentImages: { url: string; page: number }[];
    try {
      await hooksRef.current.beforeStart();
      startVersion.current = hooksRef.current.version();
      documentImages = await Promise.all(
        chosen.map(async (file, index) => ({ url: await readAsDataUrl(file), page: index + 1 })),
      );
    } catch (error) {
      toast.error(messageOf(error, "Failed to process files"));
      end();
      hooksRef.current.onEnded();
      return;
    }
    try {
      const answer = await request.mutateAsync({
        documentImages,
        saveTemplate: true,
        templateId,
        extractionPreferences: {
          focusAreas: options.focusAreas,
          specialInstructions: options.specialInstructions,
          extractionType: options.extractionType,
        },
      });
      if (answer?.taskId) {
        const started: ExtractionProgress = {
          status: "processing",
          message: "Starting template extraction...",
          percentage: 0,
        };
        taskRef.current = answer.taskId;
        setTaskId(answer.taskId);
        setProgress(started);
        persistExtraction(localStorage, templateId, {
          taskId: answer.taskId,
          progress: started,
          timestamp: Date.now(),
          version: startVersion.current,
        });
        return;
      }
      // Done at once: the box wrote the sections already.
      toast.success("Template updated successfully!");
      setShown(false);
      dropChoices();
      end();
      setTimeout(() => {
        void Promise.resolve(hooksRef.current.onWritten()).catch((error: unknown) =>
          console.error("Reading the extracted template failed:", error),
        );
      }, DONE_AT_ONCE_REFRESH_MS);
    } catch (error) {
      toast.error(messageOf(error, "Failed to extract template"));
      end();
      forgetTask();
      hooksRef.current.onEnded();
    }
  }, [files, options, request, templateId, end, forgetTask, dropChoices]);

  const cancel = useCallback(() => {
    if (runningRef.current) return;
    setShown(false);
    dropChoices();
  }, [dropChoices]);

  const close = useCallback(() => {
    if (runningRef.current) return;
    setShown(false);
    dropChoices();
    forgetTask();
  }, [dropChoices, forgetTask]);

  const addFiles = useCallback((added: File[]) => setFiles((old) => [...old, ...added]), []);
  const setOptions = useCallback(
    (change: Partial<ExtractionOptions>) => setOptionsState((old) => ({ ...old, ...change })),
    [],
  );
  const toggleShown = useCallback(() => setShown((old) => !old), []);

  return {
    shown,
    running,
    files,
    progress,
    options,
    advanced,
    toggleShown,
    addFiles,
    setOptions,
    setAdvanced,
    extract,
    cancel,
    close,
  };
}
