import { cn } from "@/components/utils";

/** A card's name; longer than 20 characters it scrolls sideways on hover instead of wrapping. */
export function ScrollingName({ name, className }: { name: string; className?: string }) {
  const long = name.length > 20;
  return (
    <div className={cn("overflow-hidden whitespace-nowrap font-medium text-gray-900", className)} title={name}>
      <span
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
