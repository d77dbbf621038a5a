import { en, type EnglishDictionary } from "@/core/i18n/en";
import { it, type Dictionary } from "@/core/i18n/it";

export type { Dictionary, EnglishDictionary };
export { en, it };

/** The dictionary for a language code: Italian for exactly "it-IT", English for anything else. */
export function useLanguage(language?: string): Dictionary {
  return language === "it-IT" ? it : en;
}
