// Shown while a fresh chat id is read: the product, a line that keeps moving, and a way to point
// the application at another box.

import { useEffect, useState } from "react";
import { Button } from "@/components/button";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { Logo } from "@/core/brand/Logo";

const DOT_INTERVAL_MS = 400;

export function LoadingScreen() {
  const { boxAddress, setBoxAddress } = useBoxAddress();
  const [dots, setDots] = useState(1);
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(boxAddress);

  useEffect(() => {
    const timer = setInterval(() => setDots((n) => (n % 3) + 1), DOT_INTERVAL_MS);
    return () => clearInterval(timer);
  }, []);

  const apply = () => {
    const address = draft.trim();
    if (address === "") return;
    setBoxAddress(address);
    setEditing(false);
  };

  return (
    <div
      data-slot="loading-screen"
      role="status"
      className="flex h-svh w-full flex-col items-center justify-center gap-3"
    >
      <Logo size={1.5} />
      <h1 className="text-xl font-semibold text-gray-900">Orvanta</h1>
      <p className="text-sm text-gray-500">
        Cerco orvanta nell'aria<span data-slot="loading-dots">{".".repeat(dots)}</span>
      </p>
      {editing ? (
        <div
          data-slot="server-panel"
          className="flex w-full max-w-sm flex-col gap-2 rounded-xl border border-gray-200 p-4"
        >
          <label className="flex flex-col gap-1 text-sm font-medium">
            Indirizzo Server
            <input
              value={draft}
              placeholder="https://orvanta.example.com"
              onChange={(event) => setDraft(event.target.value)}
              className="h-9 rounded-md border border-gray-300 px-2 font-normal outline-none focus:border-gray-500"
            />
          </label>
          <div className="flex gap-2">
            <Button size="sm" onClick={apply}>
              Applica
            </Button>
            <Button size="sm" variant="outline" onClick={() => setEditing(false)}>
              Annulla
            </Button>
          </div>
          <p className="text-xs text-gray-500">Inserisci l'URL completo incluso http:// o https://</p>
        </div>
      ) : (
        <Button
          variant="outline"
          size="sm"
          onClick={() => {
            setDraft(boxAddress);
            setEditing(true);
          }}
        >
          Cambia posizione server
        </Button>
      )}
    </div>
  );
}
