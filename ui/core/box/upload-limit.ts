// The largest file the box takes in one upload (its limit: 64 MiB). Files above it are refused on
// the client, before any byte is sent; the box refuses them too (413), without reading them.

export const MAX_UPLOAD_BYTES = 64 * 1024 * 1024;

export const TOO_LARGE_REASON = `File too large: the box accepts files up to ${MAX_UPLOAD_BYTES / 1024 / 1024} MB`;

export function exceedsUploadLimit(file: Blob): boolean {
  return file.size > MAX_UPLOAD_BYTES;
}
