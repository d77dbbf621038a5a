// "Profile Picture": the picture shown (the stored one or a local preview of a chosen file), a drop
// zone for one JPG or PNG of at most 5 MB, the picture error, and "Remove image".

import { useDropzone, type FileRejection } from "react-dropzone";
import { ImageIcon, Loader2Icon, UploadIcon, UserIcon } from "lucide-react";
import { Button } from "@/components/button";
import { cn } from "@/components/utils";
import { acceptedPictureError, MAX_PICTURE_BYTES, PICTURE_TYPES, rejectionText } from "./settings-form";

export interface PictureFieldProps {
  /** The address shown: the user's picture or a local preview; null shows the placeholder. */
  picture: string | null;
  uploading: boolean;
  error: string | null;
  onChoose: (file: File, preview: string) => void;
  onError: (text: string) => void;
  onRemove: () => void;
}

export function PictureField({ picture, uploading, error, onChoose, onError, onRemove }: PictureFieldProps) {
  const onDrop = (accepted: File[], rejected: FileRejection[]) => {
    const [refused] = rejected;
    if (refused) return onError(rejectionText(refused.errors[0]?.code));
    const [file] = accepted;
    if (!file) return;
    const tooLarge = acceptedPictureError(file);
    if (tooLarge) return onError(tooLarge);
    onChoose(file, URL.createObjectURL(file));
  };
  const { getRootProps, getInputProps, isDragActive } = useDropzone({
    onDrop,
    accept: PICTURE_TYPES,
    maxSize: MAX_PICTURE_BYTES,
    maxFiles: 1,
    multiple: false,
  });

  return (
    <div className="flex flex-col gap-4 sm:flex-row sm:items-start">
      <div className="relative size-24 shrink-0 overflow-hidden rounded-full bg-gray-100">
        {picture ? (
          <img src={picture} alt="Profile" className="size-full object-cover" />
        ) : (
          <div className="flex size-full items-center justify-center text-gray-400" data-slot="picture-placeholder">
            <UserIcon className="size-10" aria-hidden />
          </div>
        )}
        {uploading && (
          <div className="absolute inset-0 flex items-center justify-center bg-black/40">
            <Loader2Icon className="size-6 animate-spin text-white" aria-label="Uploading" />
          </div>
        )}
      </div>
      <div className="flex min-w-0 flex-1 flex-col gap-2">
        <div
          {...getRootProps({
            "aria-label": "Profile picture drop zone",
            className: cn(
              "flex cursor-pointer flex-col items-center justify-center gap-1 rounded-lg border-2 border-dashed p-4 text-center transition-colors",
              isDragActive ? "border-blue-500 bg-blue-50" : "border-gray-300 hover:border-gray-400",
            ),
          })}
        >
          <input {...getInputProps({ "aria-label": "Profile picture file" })} />
          {isDragActive ? (
            <ImageIcon className="size-6 text-blue-500" aria-hidden />
          ) : (
            <UploadIcon className="size-6 text-gray-400" aria-hidden />
          )}
          <p className="text-sm">Drop your photo here or click to browse</p>
          <p className="text-xs text-muted-foreground">JPG, JPEG or PNG. Max 5MB</p>
        </div>
        {error && (
          <p role="alert" data-slot="picture-error" className="text-sm text-red-600">
            {error}
          </p>
        )}
        {picture && (
          <Button type="button" variant="outline" size="sm" className="self-start" onClick={onRemove}>
            Remove image
          </Button>
        )}
      </div>
    </div>
  );
}
