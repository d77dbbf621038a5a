// The reasoning block of a reply: "Reasoning" with a spinner while it streams, then
// "Reasoned for a few seconds" with a button that folds the text away and back.

import { ChevronDownIcon, LoaderIcon } from "lucide-react";
import { useState } from "react";
import { cn } from "@/components/utils";
import { Markdown } from "./Markdown";

export interface MessageReasoningProps {
  isLoading: boolean;
  reasoning: string;
}

export function MessageReasoning({ isLoading, reasoning }: MessageReasoningProps) {
  const [expanded, setExpanded] = useState(true);
  return (
    <div data-slot="message-reasoning" className="flex flex-col">
      {isLoading ? (
        <div className="flex items-center gap-2 text-sm font-medium">
          <span>Reasoning</span>
          <LoaderIcon className="size-4 animate-spin" aria-hidden />
        </div>
      ) : (
        <div className="flex items-center gap-2 text-sm font-medium">
          <span>Reasoned for a few seconds</span>
          <button
            type="button"
            aria-expanded={expanded}
            aria-label={expanded ? "Nascondi ragionamento" : "Mostra ragionamento"}
            className="cursor-pointer rounded p-0.5 hover:bg-gray-100"
            onClick={() => setExpanded((open) => !open)}
          >
            <ChevronDownIcon className={cn("size-4 transition-transform", !expanded && "-rotate-90")} />
          </button>
        </div>
      )}
      <div
        data-slot="reasoning-body"
        data-state={expanded ? "open" : "closed"}
        className={cn(
          "grid transition-[grid-template-rows,opacity,margin] duration-200 ease-in-out",
          expanded ? "mt-2 mb-1 grid-rows-[1fr] opacity-100" : "grid-rows-[0fr] opacity-0",
        )}
      >
        <div className="overflow-hidden border-l border-gray-300 pl-4 text-gray-600" inert={!expanded}>
          <Markdown streaming={isLoading}>{reasoning}</Markdown>
        </div>
      </div>
    </div>
  );
}
