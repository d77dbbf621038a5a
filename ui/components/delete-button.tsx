// The delete row of the settings pages: a title, a subtitle and a wide red button that shows
// "Deleting..." with a spinner, disabled, while its action runs.
import { Loader2Icon, Trash2Icon } from "lucide-react";
import { Button } from "@/components/button";

export interface DeleteButtonProps {
  title: string;
  subtitle: string;
  text: string;
  deleting?: boolean;
  disabled?: boolean;
  onClick: () => void;
}

export function DeleteButton({
  title,
  subtitle,
  text,
  deleting = false,
  disabled = false,
  onClick,
}: DeleteButtonProps) {
  return (
    <section className="flex flex-col gap-3">
      <div>
        <h2 className="text-lg font-semibold">{title}</h2>
        <p className="text-muted-foreground text-sm">{subtitle}</p>
      </div>
      <Button
        type="button"
        variant="destructive"
        className="w-full"
        disabled={deleting || disabled}
        aria-busy={deleting || undefined}
        onClick={onClick}
      >
        {deleting ? (
          <>
            <Loader2Icon className="animate-spin" aria-hidden />
            Deleting...
          </>
        ) : (
          <>
            <Trash2Icon aria-hidden />
            {text}
          </>
        )}
      </Button>
    </section>
  );
}
