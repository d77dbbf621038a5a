import { Avatar, AvatarFallback, AvatarImage } from "@/components/avatar";
import { initials } from "./roles";

/** How long a picture may take before the initials stand in for it. */
export const PICTURE_WAIT_MS = 600;

/** One user: round picture (or initials), name, and e-mail address below it. */
export function CustomOptionComponent({ value, label, img }: { value: string; label: string; img: string }) {
  return (
    <div data-slot="user-option" className="flex min-w-0 items-center gap-3">
      <Avatar className="size-8 bg-muted">
        {img ? <AvatarImage src={img} alt={label} /> : null}
        <AvatarFallback delayMs={PICTURE_WAIT_MS} className="text-xs font-medium">
          {initials(label)}
        </AvatarFallback>
      </Avatar>
      <div className="min-w-0">
        <div className="truncate text-sm font-medium">{label}</div>
        <div className="truncate text-xs text-muted-foreground">{value}</div>
      </div>
    </div>
  );
}
