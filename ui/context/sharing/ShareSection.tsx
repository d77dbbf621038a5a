import { UsersIcon } from "lucide-react";
import { useLanguage } from "@/core/i18n/useLanguage";
import { SelectUsers } from "./SelectUsers";

/** "vector database" for collections; any other table is named as it is. */
export function sharedThingName(table: string): string {
  return table === "vector" ? "vector database" : table;
}

/** The sharing block of an item's settings screen. */
export function ShareSection({
  tableId,
  table,
  title,
  subtitle,
}: {
  tableId: string;
  table: string;
  title?: string;
  subtitle?: string;
}) {
  const t = useLanguage();
  return (
    <section data-slot="share-section" className="grid gap-6 md:grid-cols-[minmax(0,1fr)_minmax(0,2fr)]">
      <div>
        <h3 className="text-base font-semibold">{title ?? t.vector.settings.share}</h3>
        <p className="text-sm text-muted-foreground">{subtitle ?? t.vector.settings.shareSubtitle}</p>
      </div>
      <div className="flex flex-col gap-4 rounded-lg border p-4">
        <div className="flex items-start gap-3">
          <UsersIcon className="mt-0.5 size-5 text-muted-foreground" aria-hidden />
          <div>
            <div className="text-sm font-medium">Collaborate with your team</div>
            <div className="text-sm text-muted-foreground">
              {"Share this " + sharedThingName(table) + " with team members"}
            </div>
          </div>
        </div>
        <SelectUsers tableId={tableId} table={table} />
      </div>
    </section>
  );
}
