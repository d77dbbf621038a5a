// The save button of the settings pages: a spinner while its action runs, a check while told
// to show success, a disk icon otherwise.
import { CheckIcon, Loader2Icon, SaveIcon } from "lucide-react";
import type { ComponentProps } from "react";
import { Button } from "@/components/button";

export interface SaveButtonProps extends Omit<ComponentProps<typeof Button>, "children"> {
  /** True while the save runs. */
  saving?: boolean;
  /** True while the success mark should show. */
  success?: boolean;
  /** The label; a screen passes its dictionary's save label ("Save" in English). */
  text?: string;
  successText?: string;
}

export function SaveButton({
  saving = false,
  success = false,
  text = "Save",
  successText = "Saved!",
  disabled,
  ...rest
}: SaveButtonProps) {
  return (
    <Button type="button" {...rest} disabled={saving || disabled} aria-busy={saving || undefined}>
      {saving ? (
        <>
          <Loader2Icon className="animate-spin" aria-hidden />
          Saving...
        </>
      ) : success ? (
        <>
          <CheckIcon aria-hidden />
          {successText}
        </>
      ) : (
        <>
          <SaveIcon aria-hidden />
          {text}
        </>
      )}
    </Button>
  );
}
