// Box, group `storage`: signed addresses for direct uploads to object storage.

import { z } from "zod";
import { defineMutation, useCallMutation, type CallMutationConfig } from "../procedure";

export interface SignedUploadInput {
  name: string;
  /** A folder prefix ending in "/": "userImage/", "vectorImage/", "docImage/", "pdfs/". */
  path: string;
  contentType: string;
}

export interface SignedUpload {
  url: string;
  /** PUT when absent. */
  method?: string | null;
}

export const storageApi = {
  /** The stored object's key is `path` followed by `name`. */
  generateV4UploadSignedUrl: defineMutation<SignedUploadInput, SignedUpload>(
    "storage.generateV4UploadSignedUrl",
    z.looseObject({ url: z.string().min(1), method: z.string().nullish() }),
  ),
} as const;

export function useStorageGenerateV4UploadSignedUrl(config?: CallMutationConfig<SignedUploadInput, SignedUpload>) {
  return useCallMutation(storageApi.generateV4UploadSignedUrl, config);
}
