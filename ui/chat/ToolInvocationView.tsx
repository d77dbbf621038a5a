// How a tool invocation shows in a reply. Views made for particular tools are chosen by tool name
// from `toolViews`; a tool without one gets the generic view: its name, its state, and its
// arguments and result as readable text.

import type { ComponentType } from "react";
import type { ToolInvocation } from "./message";

export interface ToolViewProps {
  toolInvocation: ToolInvocation;
  /** The message is still streaming in. */
  isLoading: boolean;
}

/** Views by tool name; tools not listed use `GenericToolView`. */
export const toolViews: Record<string, ComponentType<ToolViewProps>> = {};

const STATE_TEXT: Record<string, string> = {
  "partial-call": "in preparazione",
  call: "in esecuzione",
  result: "completato",
};

function readable(value: unknown): string {
  if (typeof value === "string") return value;
  try {
    return JSON.stringify(value, null, 2) ?? "";
  } catch {
    return String(value);
  }
}

export function GenericToolView({ toolInvocation }: ToolViewProps) {
  const { toolName, state, args, result } = toolInvocation;
  return (
    <div
      data-slot="tool-generic"
      className="flex w-full flex-col gap-1.5 rounded-xl border border-gray-200 bg-gray-50 p-3 text-xs text-gray-700"
    >
      <div className="flex items-center gap-2">
        <span className="font-mono font-medium text-gray-900">{toolName}</span>
        <span className="rounded-full bg-white px-2 py-0.5 text-[11px] text-gray-500 ring-1 ring-gray-200">
          {STATE_TEXT[state] ?? state}
        </span>
      </div>
      {args !== undefined && (
        <pre className="max-h-48 overflow-auto break-words whitespace-pre-wrap" data-slot="tool-args">
          {readable(args)}
        </pre>
      )}
      {state === "result" && (
        <pre
          className="max-h-72 overflow-auto border-t border-gray-200 pt-1.5 break-words whitespace-pre-wrap"
          data-slot="tool-result"
        >
          {readable(result)}
        </pre>
      )}
    </div>
  );
}

/** The view for one invocation, by its tool name. */
export function ToolInvocationView(props: ToolViewProps) {
  const View = toolViews[props.toolInvocation.toolName] ?? GenericToolView;
  return <View {...props} />;
}
