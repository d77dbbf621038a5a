import { invoke } from "@/core/host";

/** Asks the host to open `url` in the default browser (or with `program`, where the host allows it). */
export async function openUrl(url: string, program?: string): Promise<void> {
  await invoke("open_url", program === undefined ? { url } : { url, with: program });
}
