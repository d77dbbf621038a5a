// A preview card for the link under the pointer: after 500 ms of hovering, the page's preview
// (fetched once per address and page) or, for a document address, a "Document" card.

import type { Editor } from "@tiptap/react";
import { ExternalLinkIcon, FileTextIcon, Loader2Icon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { chatApi, type LinkPreview } from "@/core/api/procedures/chat";
import { useCallClient } from "@/core/api/call-context";
import { cardPosition, cleanLinkText, hostName, isDocumentAddress } from "./link-preview";

export const HOVER_DELAY_MS = 500;
export const HIDE_DELAY_MS = 300;

interface Hovered {
  url: string;
  text: string;
  left: number;
  top: number;
}

type Preview = { state: "loading" } | { state: "done"; data: LinkPreview | null } | { state: "document" };

export function LinkHoverPreview({ editor }: { editor: Editor }) {
  const client = useCallClient();
  const [hovered, setHovered] = useState<Hovered | null>(null);
  const [preview, setPreview] = useState<Preview | null>(null);
  const fetched = useRef(new Map<string, LinkPreview | null>());
  const showTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const hideTimer = useRef<ReturnType<typeof setTimeout>>(undefined);
  const current = useRef<string | null>(null);

  useEffect(() => {
    const dom = editor.view.dom;
    const hideSoon = () => {
      clearTimeout(showTimer.current);
      clearTimeout(hideTimer.current);
      hideTimer.current = setTimeout(() => {
        current.current = null;
        setHovered(null);
        setPreview(null);
      }, HIDE_DELAY_MS);
    };
    const show = (link: HTMLAnchorElement) => {
      const url = link.getAttribute("href") ?? "";
      if (!url) return;
      const box = link.getBoundingClientRect();
      current.current = url;
      setHovered({ url, text: (link.textContent ?? "").trim(), ...cardPosition(box, window.innerWidth) });
      if (fetched.current.has(url)) return setPreview({ state: "done", data: fetched.current.get(url) ?? null });
      if (isDocumentAddress(url)) return setPreview({ state: "document" });
      setPreview({ state: "loading" });
      // Asked once, without retries: a hover should not wait for a page that does not answer.
      chatApi.getOg.call(client, { url }).then(
        (data) => {
          fetched.current.set(url, data ?? null);
          if (current.current === url) setPreview({ state: "done", data: data ?? null });
        },
        () => {
          if (current.current === url) setPreview({ state: "done", data: null });
        },
      );
    };
    const over = (event: MouseEvent) => {
      const link = (event.target as HTMLElement | null)?.closest?.("a");
      if (!link || !dom.contains(link)) return;
      clearTimeout(hideTimer.current);
      clearTimeout(showTimer.current);
      showTimer.current = setTimeout(() => show(link), HOVER_DELAY_MS);
    };
    const out = (event: MouseEvent) => {
      const from = (event.target as HTMLElement | null)?.closest?.("a");
      if (!from) return;
      const to = event.relatedTarget as HTMLElement | null;
      if (to?.closest?.("a") || to?.closest?.('[data-slot="link-preview"]')) return;
      hideSoon();
    };
    dom.addEventListener("mouseover", over);
    dom.addEventListener("mouseout", out);
    return () => {
      dom.removeEventListener("mouseover", over);
      dom.removeEventListener("mouseout", out);
      clearTimeout(showTimer.current);
      clearTimeout(hideTimer.current);
    };
  }, [editor, client]);

  if (!hovered || !preview) return null;
  const text = cleanLinkText(hovered.text);
  const host = hostName(hovered.url);
  const data = preview.state === "done" ? preview.data : null;
  const title = data?.title || data?.og?.site_name || text;
  const description = data?.description || data?.og?.description;
  const image = data?.image || data?.og?.image;

  return (
    <div
      data-slot="link-preview"
      className="fixed z-[1000] w-80 overflow-hidden rounded-lg border bg-white text-sm shadow-xl"
      style={{ left: hovered.left, top: hovered.top }}
      onMouseEnter={() => clearTimeout(hideTimer.current)}
      onMouseLeave={() => {
        hideTimer.current = setTimeout(() => {
          current.current = null;
          setHovered(null);
          setPreview(null);
        }, HIDE_DELAY_MS);
      }}
    >
      {preview.state === "loading" ? (
        <div className="flex items-center gap-2 p-3 text-gray-500">
          <Loader2Icon className="size-4 animate-spin" /> Caricamento anteprima...
        </div>
      ) : preview.state === "document" ? (
        <div className="flex flex-col gap-1 p-3">
          <span className="flex items-center gap-1.5 text-xs font-medium text-gray-500">
            <FileTextIcon className="size-3.5" /> Document
          </span>
          <span className="font-medium text-gray-900">{text}</span>
          <span className="truncate text-xs text-gray-500">{hovered.url}</span>
        </div>
      ) : (
        <div className="flex flex-col">
          {image && (
            <img
              src={image}
              alt=""
              className="h-36 w-full object-cover"
              onError={(event) => (event.currentTarget.style.display = "none")}
            />
          )}
          <div className="flex flex-col gap-1 p-3">
            <span className="line-clamp-2 font-medium text-gray-900">{title}</span>
            {description && <span className="line-clamp-3 text-xs text-gray-600">{description}</span>}
            <span className="text-xs text-gray-500">{host}</span>
            {!data && (
              <a
                href={hovered.url}
                target="_blank"
                rel="noopener noreferrer"
                className="inline-flex items-center gap-1 text-xs text-blue-600 underline"
              >
                Open link <ExternalLinkIcon className="size-3" />
              </a>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
