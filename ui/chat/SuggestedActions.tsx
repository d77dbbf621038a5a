// Prompts offered on an empty chat; pressing one puts its prompt into the input without sending.

import { memo } from "react";

export const SUGGESTED_ACTIONS = [
  {
    title: "Aiutami con la burocrazia",
    label: "Documenti per occupazione suolo pubblico ?",
    action: "Che documenti servono per autorizzare l occupazione suolo pubblico per un evento a Bologna ?",
  },
  {
    title: "Scrivi il codice per",
    label: "dimostrare l'algoritmo di djikstra",
    action: "Scrivi il codice per dimostrare l'algoritmo di djikstra",
  },
  {
    title: "Aiutami a scrivere un saggio",
    label: "su Pellandri",
    action: "Aiutami a scrivere un saggio su Pellandri",
  },
  {
    title: "Scrivi un email",
    label: "di followup per il meeting di ieri",
    action: "Scrivi un email di followup per il meeting di ieri",
  },
] as const;

function SuggestedActionsView({ onPick }: { onPick: (prompt: string) => void }) {
  return (
    <div data-slot="suggested-actions" className="grid w-full gap-2 sm:grid-cols-2">
      {SUGGESTED_ACTIONS.map((suggestion, index) => (
        <div
          key={suggestion.title}
          className={index > 1 ? "chat-fade-in hidden sm:block" : "chat-fade-in block"}
          style={{ animationDelay: `${0.05 * index}s` }}
        >
          <button
            type="button"
            onClick={() => onPick(suggestion.action)}
            className="flex h-auto w-full cursor-pointer flex-col items-start gap-1 rounded-xl border border-gray-200 px-4 py-3.5 text-left text-sm hover:bg-gray-50"
          >
            <span className="font-medium">{suggestion.title}</span>
            <span className="text-gray-500">{suggestion.label}</span>
          </button>
        </div>
      ))}
    </div>
  );
}

export const PureSuggestedActions = memo(SuggestedActionsView);
