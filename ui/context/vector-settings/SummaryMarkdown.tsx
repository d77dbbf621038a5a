// The analysis summary as Markdown. It is written from the collection's documents, so it is
// treated as outside text: raw HTML stays visible text, and a link keeps its address only when
// it is http(s) or mailto (any other link shows as its plain text).

import Markdown, { type Components } from "react-markdown";
import remarkGfm from "remark-gfm";

const SAFE_LINK = /^(https?:|mailto:)/i;

/** The address kept for a link, or "" when its scheme is not allowed. */
export function summaryLink(url: string): string {
  return SAFE_LINK.test(url.trim()) ? url.trim() : "";
}

const ALLOWED = [
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "p",
  "ul",
  "ol",
  "li",
  "strong",
  "em",
  "del",
  "a",
  "code",
  "pre",
  "blockquote",
  "br",
  "hr",
];

const components: Components = {
  h1: ({ children }) => <h3 className="mt-3 mb-1 text-base font-semibold">{children}</h3>,
  h2: ({ children }) => <h4 className="mt-3 mb-1 text-sm font-semibold">{children}</h4>,
  h3: ({ children }) => <h5 className="mt-2 mb-1 text-sm font-semibold">{children}</h5>,
  p: ({ children }) => <p className="my-1.5 text-sm leading-relaxed">{children}</p>,
  ul: ({ children }) => <ul className="my-1.5 list-disc pl-5 text-sm">{children}</ul>,
  ol: ({ children }) => <ol className="my-1.5 list-decimal pl-5 text-sm">{children}</ol>,
  a: ({ href, children }) =>
    href ? (
      <a href={href} target="_blank" rel="noopener noreferrer" className="text-blue-600 underline">
        {children}
      </a>
    ) : (
      <span>{children}</span>
    ),
};

export function SummaryMarkdown({ text }: { text: string }) {
  return (
    <div data-slot="graph-summary-text" className="text-gray-800">
      <Markdown
        remarkPlugins={[remarkGfm]}
        allowedElements={ALLOWED}
        unwrapDisallowed
        urlTransform={summaryLink}
        components={components}
      >
        {text}
      </Markdown>
    </div>
  );
}
