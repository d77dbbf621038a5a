// Views of the calculator, the reasoning step, the web search, the page fetch and the document
// search, with their link previews.

import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { useChatGetOg } from "@/core/api/procedures/chat";
import { useVectorGet } from "@/core/api/procedures/vector";
import { Markdown } from "../Markdown";
import type { ToolViewProps } from "../ToolInvocationView";
import { Caption, Collapsible, MagicMessage, UnreadableResult } from "./common";
import { asText, documentsHeader, hostOf, isRecord, list, parseResult, safeHref, str } from "./tool-rules";

export interface CollectionToolViewProps extends ToolViewProps {
  collectionId: string;
}

const running = (state: string) => state === "partial-call" || state === "call";

function argOf(args: unknown, name: string): string | undefined {
  return isRecord(args) ? str(args[name]) : undefined;
}

export function Calculate({ toolInvocation }: ToolViewProps) {
  const { state, args, result } = toolInvocation;
  if (running(state))
    return (
      <div data-slot="tool-calculate" className="text-sm text-gray-500">
        Calcolo {argOf(args, "expression") ?? ""}
      </div>
    );
  if (state === "result")
    return (
      <div data-slot="tool-calculate" className="text-sm break-words text-gray-500">
        Calcolato {asText(result, 500)}
      </div>
    );
  return null;
}

export function Reasoning({ toolInvocation }: ToolViewProps) {
  const { state, args } = toolInvocation;
  if (running(state)) return <MagicMessage>Fammi pensare meglio....</MagicMessage>;
  if (state !== "result") return null;
  const title = argOf(args, "title");
  const content = argOf(args, "content");
  return (
    <div data-slot="tool-reasoning" className="flex flex-col gap-1">
      {title && <div className="text-sm text-gray-500">{title}</div>}
      {content && (
        <div className="text-[8px] leading-tight text-gray-500 [&_*]:text-[8px] [&_*]:leading-tight">
          <Markdown>{content.slice(0, 20000)}</Markdown>
        </div>
      )}
      {!title && !content && <div className="text-sm text-gray-500">Passaggio di ragionamento</div>}
    </div>
  );
}

/** A link to a page, with its site's picture and name once `chat.getOg` has answered. */
export function LinkPreviw({ url }: { url: string }) {
  const og = useChatGetOg(url, { staleTime: Infinity, retry: false });
  if (og.isPending)
    return <div data-slot="link-preview-loading" className="h-8 w-48 animate-pulse rounded bg-gray-200" />;
  const data = isRecord(og.data) && isRecord(og.data.og) ? og.data.og : {};
  const href = safeHref(str(data.url) ?? url) ?? safeHref(url);
  const image = str(data.image);
  const imageHref = image ? safeHref(image) : null;
  const name = str(data.site_name) || hostOf(url);
  const body = (
    <>
      {imageHref && <img src={imageHref} alt="" className="size-6 shrink-0 rounded object-cover" />}
      <span className="truncate">{name}</span>
    </>
  );
  if (!href)
    return (
      <span data-slot="link-preview" className="flex items-center gap-2 text-sm text-gray-700">
        {body}
      </span>
    );
  return (
    <a
      data-slot="link-preview"
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      className="flex min-w-0 items-center gap-2 text-sm text-blue-700 hover:underline"
    >
      {body}
    </a>
  );
}

function resultUrls(result: unknown): string[] | null {
  const parsed = parseResult(result);
  if (!Array.isArray(parsed)) return null;
  return parsed.flatMap((item) => {
    const url = isRecord(item) ? str(item.url) : str(item);
    return url ? [url] : [];
  });
}

export function WebSearch({ toolInvocation }: ToolViewProps) {
  const { state, result } = toolInvocation;
  if (running(state)) return <MagicMessage>Searching the web...</MagicMessage>;
  if (state !== "result") return null;
  const urls = resultUrls(result);
  if (!urls)
    return (
      <div data-slot="tool-web-search" className="flex flex-col gap-1">
        <Caption>Ricerca sul web</Caption>
        <UnreadableResult label="Risultati della ricerca non leggibili" value={result} />
      </div>
    );
  return (
    <div data-slot="tool-web-search" className="flex flex-col gap-1">
      <Caption>Ricerca sul web</Caption>
      <Collapsible header={`Find ${urls.length} relevant page`}>
        {urls.slice(0, 50).map((url, i) => (
          <LinkPreviw key={`${url}-${i}`} url={url} />
        ))}
      </Collapsible>
    </div>
  );
}

/** The fetched page: a link like the link preview, then its description. */
export function FetchPreview({ url, description }: { url: string; description?: string }) {
  const og = useChatGetOg(url, { staleTime: Infinity, retry: false });
  const data = isRecord(og.data) && isRecord(og.data.og) ? og.data.og : {};
  const text = str(data.description) || description;
  return (
    <div data-slot="fetch-preview" className="flex flex-col gap-1">
      <LinkPreviw url={url} />
      {text && <p className="text-xs break-words text-gray-600">{text.slice(0, 1000)}</p>}
    </div>
  );
}

export function Fetch({ toolInvocation }: ToolViewProps) {
  const { state, result } = toolInvocation;
  if (running(state)) return <MagicMessage>Fetching content...</MagicMessage>;
  if (state !== "result") return null;
  const parsed = parseResult(result);
  if (!isRecord(parsed))
    return (
      <div data-slot="tool-fetch" className="flex flex-col gap-1">
        <Caption>Fetch Failed</Caption>
        <UnreadableResult label="Contenuto recuperato non leggibile" value={result} />
      </div>
    );
  if (parsed.success !== true)
    return (
      <div data-slot="tool-fetch" className="flex flex-col gap-1">
        <Caption>Fetch Failed</Caption>
        <div className="text-sm break-words text-red-600">{str(parsed.error) || "Unknown error occurred"}</div>
      </div>
    );
  const url = str(parsed.url) ?? "";
  const description = isRecord(parsed.metadata) ? str(parsed.metadata.description) : undefined;
  return (
    <div data-slot="tool-fetch" className="flex flex-col gap-1">
      <Caption>Fetched Content</Caption>
      <Collapsible header={`${str(parsed.title) || "Fetched content"} - ${hostOf(url)}`}>
        {url ? <FetchPreview url={url} description={description} /> : <span className="text-xs">{description}</span>}
      </Collapsible>
    </div>
  );
}

/** A cited file: an address of its own, or one of the box's files. */
export function FilePreview({ citation }: { citation: string }) {
  const { boxAddress } = useBoxAddress();
  const address =
    citation.startsWith("http://") || citation.startsWith("https://") ? citation : `${boxAddress ?? ""}${citation}`;
  const href = safeHref(address);
  if (!href) return <span className="text-xs break-all text-gray-700">{address}</span>;
  return (
    <a
      data-slot="file-preview"
      href={href}
      target="_blank"
      rel="noopener noreferrer"
      className="text-xs break-all text-blue-700 hover:underline"
    >
      {address}
    </a>
  );
}

export function useCollectionName(collectionId: string): string | undefined {
  const vector = useVectorGet(collectionId, { retry: false });
  return isRecord(vector.data) ? str(vector.data.name) : undefined;
}

export function DocumentSearch({ toolInvocation, collectionId }: CollectionToolViewProps) {
  const { state, result } = toolInvocation;
  const name = useCollectionName(collectionId);
  if (running(state)) return <MagicMessage>Searching in your document ....</MagicMessage>;
  if (state !== "result") return null;
  const parsed = parseResult(result);
  if (parsed === undefined) {
    console.error("Error parsing tool result:", asText(result, 200));
    return <div className="text-sm text-red-600">Error parsing search results</div>;
  }
  const caption = <Caption>Ricerca nei documenti - {name ?? ""}</Caption>;
  if (!isRecord(parsed) || !Array.isArray(parsed.citation)) {
    console.log("No citation array found in result:", asText(parsed, 200));
    return (
      <div data-slot="tool-document-search" className="flex flex-col gap-1">
        {caption}
        <div className="text-sm text-yellow-600">No documents found or invalid result format</div>
      </div>
    );
  }
  const citations = list(parsed.citation).map((c) => asText(c, 1000));
  return (
    <div data-slot="tool-document-search" className="flex flex-col gap-1">
      {caption}
      <Collapsible header={documentsHeader(citations.length)}>
        {citations.slice(0, 100).map((citation, i) => (
          <FilePreview key={`${citation}-${i}`} citation={citation} />
        ))}
      </Collapsible>
    </div>
  );
}
