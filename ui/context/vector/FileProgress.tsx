// The collection's progress panel: how many files are done, at work, failed and waiting, as one
// bar of four segments and a legend.

import { Loader2Icon } from "lucide-react";
import type { PanelState } from "./derive";

const SEGMENTS = [
  { key: "completed", colour: "bg-green-500", label: " completed" },
  { key: "processing", colour: "bg-blue-500", label: " processing" },
  { key: "error", colour: "bg-red-500", label: " error" },
  { key: "pending", colour: "bg-gray-300", label: " queued" },
] as const;

export function FileProgress({ panel }: { panel: PanelState }) {
  const format = (n: number) => n.toLocaleString();
  return (
    <section
      data-slot="file-progress"
      data-view={panel.graphView ? "graph" : "files"}
      aria-label="Processing files..."
      className="flex flex-col gap-2 rounded-xl border border-gray-200 bg-white px-4 py-3"
    >
      <header className="flex items-center gap-2">
        <Loader2Icon className="size-4 animate-spin text-blue-600" aria-hidden />
        <h2 className="flex-1 text-sm font-medium text-gray-900">Processing files...</h2>
        <span data-slot="file-progress-total" className="text-sm text-gray-600">
          {`${format(panel.total)} total`}
        </span>
      </header>
      <div className="flex h-2 w-full overflow-hidden rounded-full bg-gray-100">
        {panel.total > 0 &&
          SEGMENTS.map(({ key, colour }) =>
            panel[key] > 0 ? (
              <div
                key={key}
                data-segment={key}
                className={colour}
                style={{ width: `${(panel[key] / panel.total) * 100}%` }}
              />
            ) : null,
          )}
      </div>
      <ul className="flex flex-wrap gap-x-4 gap-y-1 text-xs text-gray-600">
        {SEGMENTS.map(({ key, colour, label }) => (
          <li key={key} data-legend={key} className="flex items-center gap-1.5">
            <span className={`size-2 rounded-full ${colour}`} aria-hidden />
            {`${format(panel[key])}${label}`}
          </li>
        ))}
      </ul>
    </section>
  );
}
