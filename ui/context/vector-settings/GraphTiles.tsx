// The four counts of a knowledge-graph summary, and their loading stand-ins.

import { Skeleton } from "@/components/skeleton";
import type { Tile } from "./graph-state";

export function GraphTiles({ tiles }: { tiles: readonly Tile[] }) {
  return (
    <dl data-slot="graph-tiles" className="grid grid-cols-4 gap-2">
      {tiles.map((tile) => (
        <div key={tile.label} className="flex flex-col items-center rounded-lg bg-gray-50 px-2 py-2">
          <dd className="text-lg font-semibold text-gray-900">{tile.value}</dd>
          <dt className="text-xs text-gray-500">{tile.label}</dt>
        </div>
      ))}
    </dl>
  );
}

export function GraphTilesPlaceholder() {
  return (
    <div data-slot="graph-tiles-placeholder" className="grid grid-cols-4 gap-2">
      {[0, 1, 2, 3].map((i) => (
        <Skeleton key={i} className="h-14" />
      ))}
    </div>
  );
}
