// The Markdown view of message text, reasoning and tool content: CommonMark with the GFM
// extensions, raw HTML shown as text, links rewritten for the box in use and opened in a new window.

import { memo, useCallback, useState, type ComponentProps } from "react";
import ReactMarkdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";
import { cn } from "@/components/utils";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { defaultBoxAddress } from "@/core/config";
import { splitMarkdownBlocks } from "./markdown-blocks";
import { rewriteLink } from "./markdown-links";

/**
 * remark-gfm's syntax and tree extensions, made once. The plugin itself makes them anew for every
 * processor, and the Markdown view makes a processor for every render of every block.
 */
const gfmExtensions: Record<string, unknown[]> = {};
(remarkGfm as unknown as (this: { data(): typeof gfmExtensions }) => void).call({ data: () => gfmExtensions });

/** Registers the extensions made once, as remark-gfm registers its own. */
function remarkGfmOnce(this: { data(): Record<string, unknown[] | undefined> }) {
  const data = this.data();
  for (const [key, extensions] of Object.entries(gfmExtensions)) (data[key] ??= []).push(...extensions);
}

const remarkPlugins = [remarkGfmOnce as unknown as typeof remarkGfm];

/** A fenced or indented code block: bordered, rounded, lines wrap and long words break; no highlighting. */
export function CodeBlock({ children }: { children?: React.ReactNode }) {
  return (
    <pre
      data-slot="code-block"
      className="my-2 w-full rounded-lg border border-gray-200 bg-gray-50 p-3 text-sm break-words whitespace-pre-wrap"
    >
      {children}
    </pre>
  );
}

const components: Components = {
  pre: ({ children }) => <CodeBlock>{children}</CodeBlock>,
  code: ({ className, children, node: _node, ...rest }) => {
    // Inside a block the surrounding CodeBlock styles it; inline code gets its own small box.
    const block = typeof className === "string" && className.startsWith("language-");
    return (
      <code
        {...rest}
        className={cn(
          block ? "font-mono" : "rounded-md bg-gray-100 px-1 py-0.5 font-mono text-[0.85em]",
          "break-words [pre_&]:bg-transparent [pre_&]:p-0",
        )}
      >
        {children}
      </code>
    );
  },
  ol: ({ node: _node, className, ...rest }) => (
    <ol {...rest} className={cn("ml-4 list-outside list-decimal space-y-1 pl-2", className)} />
  ),
  ul: ({ node: _node, className, ...rest }) => (
    <ul {...rest} className={cn("ml-4 list-outside list-disc space-y-1 pl-2", className)} />
  ),
  li: ({ node: _node, ...rest }) => <li {...rest} className="py-0.5" />,
  strong: ({ node: _node, ...rest }) => <span {...rest} className="font-semibold" />,
  h1: ({ node: _node, children, ...rest }) => (
    <h1 {...rest} className="mt-6 mb-2 text-3xl font-semibold">
      {children}
    </h1>
  ),
  h2: ({ node: _node, children, ...rest }) => (
    <h2 {...rest} className="mt-6 mb-2 text-2xl font-semibold">
      {children}
    </h2>
  ),
  h3: ({ node: _node, children, ...rest }) => (
    <h3 {...rest} className="mt-6 mb-2 text-xl font-semibold">
      {children}
    </h3>
  ),
  h4: ({ node: _node, children, ...rest }) => (
    <h4 {...rest} className="mt-6 mb-2 text-lg font-semibold">
      {children}
    </h4>
  ),
  h5: ({ node: _node, children, ...rest }) => (
    <h5 {...rest} className="mt-6 mb-2 text-base font-semibold">
      {children}
    </h5>
  ),
  h6: ({ node: _node, children, ...rest }) => (
    <h6 {...rest} className="mt-6 mb-2 text-sm font-semibold">
      {children}
    </h6>
  ),
  // An address the scheme check emptied leaves no src (an empty one would load the page again).
  img: ({ node: _node, alt, src, ...rest }) => (
    <img {...rest} src={src || undefined} alt={alt ?? ""} className="max-w-full" />
  ),
  table: ({ node: _node, ...rest }) => (
    <div className="my-2 overflow-x-auto">
      <table {...rest} className="border-collapse text-sm [&_td]:border [&_td]:px-2 [&_th]:border [&_th]:px-2" />
    </div>
  ),
  p: ({ node: _node, ...rest }) => <p {...rest} className="my-1.5 first:mt-0 last:mb-0" />,
};

function Anchor({ node: _node, href, children, ...rest }: ComponentProps<"a"> & { node?: unknown }) {
  // An address the scheme check emptied leaves no href at all: the text stays, nothing to follow.
  return href ? (
    <a {...rest} href={href} target="_blank" rel="noreferrer noopener" className="text-blue-600 hover:underline">
      {children}
    </a>
  ) : (
    <a {...rest} className="text-blue-600">
      {children}
    </a>
  );
}

const withAnchor: Components = { ...components, a: Anchor };

export interface MarkdownProps {
  children: string;
  /**
   * The text is still streaming in: it is shown block by block, each block rebuilt only when its
   * own text changes, so an update costs the changed block and not the whole text. It stays so
   * once finished.
   */
  streaming?: boolean;
}

type UrlTransform = (url: string) => string;

const MarkdownBlock = memo(function MarkdownBlock({
  text,
  urlTransform,
}: {
  text: string;
  urlTransform: UrlTransform;
}) {
  return (
    <ReactMarkdown remarkPlugins={remarkPlugins} components={withAnchor} urlTransform={urlTransform}>
      {text}
    </ReactMarkdown>
  );
});

function MarkdownView({ children, streaming = false }: MarkdownProps) {
  const { boxAddress } = useBoxAddress();
  const urlTransform = useCallback((url: string) => rewriteLink(url, defaultBoxAddress, boxAddress), [boxAddress]);
  // A text that streamed in stays in its blocks once finished: they show what the whole text shows,
  // and keeping them spares parsing the whole reply again the moment it ends.
  const [streamed, setStreamed] = useState(streaming);
  if (streaming && !streamed) setStreamed(true);
  const blocks = streaming || streamed ? splitMarkdownBlocks(children) : [children];
  return (
    <div data-slot="markdown" className="flex flex-col gap-1 text-sm leading-relaxed break-words">
      {blocks.map((block, index) => (
        <MarkdownBlock key={index} text={block} urlTransform={urlTransform} />
      ))}
    </div>
  );
}

/** Rebuilt only when its text changes (or it stops streaming). */
export const Markdown = memo(
  MarkdownView,
  (prev, next) => prev.children === next.children && prev.streaming === next.streaming,
);
