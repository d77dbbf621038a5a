// The language row: the language kept with the profile. Only automatic choice exists for now, so
// the one button shows the state and changes nothing.

import { Button } from "@/components/button";
import { Skeleton } from "@/components/skeleton";
import { useAuthUserGetLanguage } from "@/core/api/procedures/auth-user";
import { useLanguage } from "@/core/i18n/useLanguage";

export function LocaleSwitcher() {
  const dictionary = useLanguage();
  const language = useAuthUserGetLanguage();
  const automatic = (language.data?.language ?? "") === "";
  return (
    <div className="flex flex-col gap-2">
      <p className="text-sm font-medium">{dictionary.menu.user.changeLanguage}</p>
      {language.isPending ? (
        <Skeleton data-slot="language-loading" className="h-9 w-full" />
      ) : (
        <div className="flex gap-2">
          <Button type="button" variant={automatic ? "default" : "outline"} aria-pressed={automatic}>
            AUTO
          </Button>
        </div>
      )}
    </div>
  );
}
