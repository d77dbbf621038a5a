// The collection cards of the chat settings: "Standard" (no collection), then one card per
// collection, each pressed to add it to the chat or take it away.

import { NetworkIcon, SparklesIcon } from "lucide-react";
import { Link } from "react-router";
import { cn } from "@/components/utils";
import { isTemporaryId } from "@/core/api/cache-patterns";
import type { Collection } from "@/core/api/procedures/records";
import { pictureAddress } from "./settings-rules";

const CARD = "group relative flex flex-col gap-2 rounded-xl border p-4 text-left transition-colors";

function cardTone(marked: boolean) {
  return marked ? "border-gray-900 ring-2 ring-gray-900" : "border-gray-200 hover:border-gray-400";
}

/** A name longer than 20 characters scrolls sideways while the card is hovered, instead of wrapping. */
function CardName({ name }: { name: string }) {
  const long = name.length > 20;
  return (
    <div className="overflow-hidden whitespace-nowrap font-medium text-gray-900" title={name}>
      <span
        data-scrolling={long || undefined}
        className={cn(
          "inline-block",
          long && "transition-transform duration-[3000ms] ease-linear group-hover:-translate-x-[calc(100%-12rem)]",
        )}
      >
        {name}
      </span>
    </div>
  );
}

export function StandardCard({ marked, onPress }: { marked: boolean; onPress: () => void }) {
  return (
    <button
      type="button"
      role="checkbox"
      aria-checked={marked}
      data-slot="collection-card"
      data-collection="standard"
      onClick={onPress}
      className={cn(CARD, cardTone(marked))}
    >
      <SparklesIcon className="size-8 text-gray-500" aria-hidden />
      <CardName name="Standard" />
      <span className="line-clamp-2 text-sm text-gray-600">
        Standard Model con la conoscenza generale dei modelli GPT
      </span>
    </button>
  );
}

export function CollectionCard({
  collection,
  marked,
  onPress,
}: {
  collection: Collection;
  marked: boolean;
  onPress: () => void;
}) {
  const name = collection.name ?? "";
  const picture = pictureAddress(collection);
  // A collection still being created has no id the box knows: it cannot be given to the chat yet.
  const pending = isTemporaryId(collection.id);
  return (
    <div className={cn(CARD, cardTone(marked), pending && "opacity-60")} data-collection={collection.id}>
      <button
        type="button"
        role="checkbox"
        aria-checked={marked}
        aria-label={name || collection.id}
        data-slot="collection-card"
        disabled={pending}
        onClick={onPress}
        className="flex flex-col gap-2 text-left outline-none disabled:cursor-wait"
      >
        {picture ? (
          <img src={picture} alt="" className="size-10 rounded-md object-cover" />
        ) : (
          <NetworkIcon className="size-8 text-gray-500" aria-hidden />
        )}
        <CardName name={name} />
        <span className="line-clamp-2 text-sm text-gray-600">{collection.desc ?? ""}</span>
      </button>
      {pending ? (
        <span className="text-xs text-gray-400">See more</span>
      ) : (
        <Link to={`/dc/vector/${collection.id}`} className="text-xs font-medium text-gray-700 underline">
          See more
        </Link>
      )}
    </div>
  );
}
