// The upload menu of a collection: files or a whole folder go to the collection through the
// surrounding upload controller. The button shows the batch under way.

import { useRef, useState, type ChangeEvent } from "react";
import { FilesIcon, FolderUpIcon, Loader2Icon, UploadIcon } from "lucide-react";
import { Button } from "@/components/button";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuLabel,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/dropdown-menu";
import { useAuthUserGetBoxAdress } from "@/core/api/procedures/auth-user";
import { useDeepLink } from "@/core/session/DeepLinkProvider";
import type { UploadTarget } from "./upload-controller";
import { useUpload } from "./UploadProvider";

export const ACCEPTED_FILE_TYPES = ".pdf,.doc,.docx,.txt,.html,.xml,.png,.jpg,.jpeg,.ppt,.pptx,.xls,.xlsx";
export const NOTHING_TO_UPLOAD = "Please enter a collection name and select some files or a folder.";

/**
 * Where this user's uploads go: the box address recorded for the user (not the one stored on
 * this machine) and the sign-in token; null while the recorded address is unknown.
 */
export function useUploadTarget(collection: string | null | undefined): UploadTarget | null {
  const { token } = useDeepLink();
  const recorded = useAuthUserGetBoxAdress();
  const address = typeof recorded.data === "string" ? recorded.data.replace(/\/+$/, "") : "";
  if (!collection || address === "") return null;
  return { collection, address, jwtToken: token };
}

/** Files of a picker, read before the input is cleared for the next choice. */
function takeFiles(event: ChangeEvent<HTMLInputElement>): File[] {
  const files = Array.from(event.target.files ?? []);
  event.target.value = "";
  return files;
}

export interface UploadPopoverProps {
  collection: string;
  /** Prefix of the pickers' test ids, for a second menu on the same screen. */
  testIdPrefix?: string;
}

export function UploadPopover({ collection, testIdPrefix = "upload" }: UploadPopoverProps) {
  const { uploadFiles, uploadState } = useUpload();
  const target = useUploadTarget(collection);
  const [open, setOpen] = useState(false);
  const filesInput = useRef<HTMLInputElement>(null);
  const folderInput = useRef<HTMLInputElement>(null);
  const busy = uploadState.isUploading;

  const start = (files: File[]) => {
    if (!target || files.length === 0) {
      window.alert(NOTHING_TO_UPLOAD);
      return;
    }
    setOpen(false);
    void uploadFiles({ ...target, files });
  };

  return (
    <>
      <DropdownMenu open={open} onOpenChange={setOpen}>
        <DropdownMenuTrigger asChild>
          <Button data-slot="upload-popover" data-uploading={busy} size="sm" variant={busy ? "outline" : "default"}>
            {busy ? (
              <>
                <Loader2Icon className="animate-spin" aria-hidden />
                {`Uploading ${uploadState.currentlyUploading.length}/${uploadState.totalFiles}`}
              </>
            ) : (
              <>
                <UploadIcon aria-hidden />
                Upload Files
              </>
            )}
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end" className="w-64">
          <DropdownMenuLabel>Choose upload method</DropdownMenuLabel>
          <DropdownMenuSeparator />
          <DropdownMenuItem onSelect={() => filesInput.current?.click()}>
            <FilesIcon aria-hidden />
            <div className="flex flex-col">
              <span className="font-medium">Select Files</span>
              <span className="text-xs text-muted-foreground">Choose individual files</span>
            </div>
          </DropdownMenuItem>
          <DropdownMenuItem onSelect={() => folderInput.current?.click()}>
            <FolderUpIcon aria-hidden />
            <div className="flex flex-col">
              <span className="font-medium">Select Folder</span>
              <span className="text-xs text-muted-foreground">Upload entire folder</span>
            </div>
          </DropdownMenuItem>
          <DropdownMenuSeparator />
          <p className="px-2 py-1.5 text-xs text-muted-foreground">
            Supported formats: PDF, DOC, TXT, Images, and more
          </p>
        </DropdownMenuContent>
      </DropdownMenu>
      {/* Outside the menu, which unmounts its content when it closes. */}
      <input
        ref={filesInput}
        type="file"
        multiple
        hidden
        accept={ACCEPTED_FILE_TYPES}
        data-testid={`${testIdPrefix}-files-input`}
        onChange={(event) => start(takeFiles(event))}
      />
      <input
        ref={folderInput}
        type="file"
        hidden
        data-testid={`${testIdPrefix}-folder-input`}
        // Every file below the chosen folder, each with its path relative to it.
        {...{ webkitdirectory: "", directory: "" }}
        onChange={(event) => start(takeFiles(event))}
      />
    </>
  );
}
