import { Link } from "react-router";
import { cn } from "@/components/utils";

/** Shown when an item does not exist or the user may not see it; `type` names it ("Vector", "Template"). */
export function NoneFallback({ type, className }: { type: string; className?: string }) {
  return (
    <div
      data-slot="none-fallback"
      className={cn(
        "flex h-screen w-full flex-col items-center justify-center gap-3 px-6 text-center lg:w-[calc(100vw-200px)]",
        className,
      )}
    >
      <p className="text-5xl font-bold tracking-tight text-gray-900">OPS</p>
      <p className="text-gray-600">{type} non esistente o permessi mancanti per visualizzarlo</p>
      <Link to="/dc" className="text-sm font-medium text-gray-900 underline underline-offset-4 hover:text-gray-600">
        Torna ai tuoi modelli
      </Link>
    </div>
  );
}
