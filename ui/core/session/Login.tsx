import { useEffect, useState, type FormEvent } from "react";
import { Loader2Icon, LockKeyholeIcon, PlugZapIcon, SparklesIcon, XIcon } from "lucide-react";
import { Button } from "@/components/button";
import { Input } from "@/components/input";
import { endpoints } from "@/core/config";
import { useDeepLink } from "./DeepLinkProvider";
import { openUrl } from "./openUrl";

/** Seconds the screen waits for the browser before it offers the token form. */
const REDIRECT_COUNTDOWN = 5;

export const INTRO_VIDEO = "/video/intro.webm";

/**
 * The address the video element plays the intro from. The desktop web view's media player reads
 * only web, blob, data and file addresses, not the application's own scheme: there the file is
 * fetched and handed over as a blob: address (released with the screen). Over http(s) the file's
 * own address serves, and it is the fallback when the fetch fails.
 */
function useIntroVideoSource(): string | undefined {
  const direct = /^https?:$/.test(window.location.protocol);
  const [source, setSource] = useState<string | undefined>(direct ? INTRO_VIDEO : undefined);
  useEffect(() => {
    if (direct) return;
    let url: string | null = null;
    let active = true;
    fetch(INTRO_VIDEO)
      .then((response) => {
        if (!response.ok) throw new Error(`HTTP ${response.status}`);
        return response.blob();
      })
      .then(
        (blob) => {
          if (!active) return;
          url = URL.createObjectURL(blob);
          setSource(url);
        },
        (error: unknown) => {
          console.warn("The intro video could not be read:", error instanceof Error ? error.message : error);
          if (active) setSource(INTRO_VIDEO);
        },
      );
    return () => {
      active = false;
      if (url) URL.revokeObjectURL(url);
    };
  }, [direct]);
  return source;
}

const features = [
  {
    Icon: LockKeyholeIcon,
    title: "GDPR by Design",
    text: "Privacy e sicurezza integrate dalla progettazione, conforme alle normative europee.",
  },
  {
    Icon: SparklesIcon,
    title: "AI Generativa Locale",
    text: "Intelligenza artificiale che funziona direttamente sul tuo dispositivo, senza invio di dati esterni.",
  },
  {
    Icon: PlugZapIcon,
    title: "Plug and Play",
    text: "Facile da usare e configurare, pronto all'uso senza setup complessi o competenze tecniche.",
  },
] as const;

function copyAuthServerUrl(): void {
  void navigator.clipboard?.writeText(endpoints.authServerUrl).catch((error: unknown) => {
    console.warn("Copying the sign-in address failed:", error);
  });
}

/** The sign-in screen, shown while nobody is signed in. */
export function Login() {
  const introVideo = useIntroVideoSource();
  const { setToken } = useDeepLink();
  const [error, setError] = useState<string | null>(null);
  const [opening, setOpening] = useState(false);
  const [counting, setCounting] = useState(false);
  const [count, setCount] = useState(REDIRECT_COUNTDOWN);
  const [showTokenForm, setShowTokenForm] = useState(false);
  const [tokenText, setTokenText] = useState("");

  // One step per second; the step after 1 gives up waiting and offers the token form.
  useEffect(() => {
    if (!counting) return;
    const timer = setTimeout(() => {
      if (count > 1) {
        setCount(count - 1);
        return;
      }
      setCounting(false);
      setOpening(false);
      setShowTokenForm(true);
      setCount(REDIRECT_COUNTDOWN);
    }, 1000);
    return () => clearTimeout(timer);
  }, [counting, count]);

  const signInWithBrowser = async () => {
    setError(null);
    setOpening(true);
    try {
      await openUrl(endpoints.authServerUrl);
    } catch (failure) {
      console.error("Opening the browser failed:", failure);
      setError("Erro ao abrir o navegador. Tente novamente.");
      setOpening(false);
      return;
    }
    setCount(REDIRECT_COUNTDOWN);
    setCounting(true);
  };

  const closeTokenForm = () => {
    setShowTokenForm(false);
    setTokenText("");
    setError(null);
  };

  const submitToken = (event: FormEvent) => {
    event.preventDefault();
    const token = tokenText.trim();
    if (token === "") return;
    setToken(token);
    setTokenText("");
    setShowTokenForm(false);
    setError(null);
  };

  return (
    <main data-slot="login" className="flex min-h-svh w-full items-center justify-center bg-gray-50 px-4 py-10">
      <div className="flex w-full max-w-xl flex-col items-center gap-6 text-center">
        {error && (
          <div
            role="alert"
            className="flex w-full items-start gap-3 rounded-lg border border-red-200 bg-red-50 px-4 py-3 text-left text-sm text-red-700"
          >
            <span className="flex-1">{error}</span>
            <button
              type="button"
              aria-label="Chiudi"
              onClick={() => setError(null)}
              className="text-red-500 hover:text-red-700"
            >
              <XIcon className="size-4" />
            </button>
          </div>
        )}

        <video src={introVideo} autoPlay muted loop playsInline width={280} className="rounded-2xl" aria-hidden>
          Your browser does not support the video tag.
        </video>

        <div className="flex flex-col gap-2">
          <h1 className="text-3xl font-semibold tracking-tight text-gray-900">Benvenuto su Orvanta</h1>
          <p className="text-base text-gray-500">Il tuo assistente intelligente e sicuro</p>
        </div>

        <ul className="grid w-full gap-3 sm:grid-cols-3">
          {features.map(({ Icon, title, text }) => (
            <li
              key={title}
              className="flex flex-col items-center gap-2 rounded-xl border border-gray-200 bg-white p-4 shadow-xs"
            >
              <Icon className="size-5 text-indigo-600" aria-hidden />
              <h2 className="text-sm font-semibold text-gray-900">{title}</h2>
              <p className="text-xs leading-relaxed text-gray-500">{text}</p>
            </li>
          ))}
        </ul>

        <section data-slot="login-actions" className="flex w-full max-w-sm flex-col items-center gap-3">
          {opening ? (
            <div data-slot="login-opening" className="flex w-full flex-col items-center gap-3">
              <div role="status" className="flex flex-col items-center gap-1">
                <Loader2Icon className="size-6 animate-spin text-indigo-600" aria-hidden />
                <p className="text-sm font-medium text-gray-900">Creazione account tramite browser web</p>
                <p className="text-xs text-gray-500">{"Attendi il reindirizzamento (" + count + "s)"}</p>
              </div>
              <div className="flex flex-wrap justify-center gap-2">
                <Button type="button" variant="outline" size="sm" onClick={copyAuthServerUrl}>
                  copia l'URL
                </Button>
                <Button type="button" variant="ghost" size="sm" onClick={() => setShowTokenForm(true)}>
                  Inserisci token di autorizzazione per accedere
                </Button>
              </div>
            </div>
          ) : (
            !showTokenForm && (
              <div data-slot="login-start" className="flex w-full flex-col items-center gap-2">
                <Button type="button" size="lg" className="w-full" onClick={() => void signInWithBrowser()}>
                  Accedi gratis
                </Button>
                <p className="text-xs text-gray-500">Si aprirà nel tuo browser per l'autenticazione</p>
                <Button type="button" variant="link" size="sm" onClick={() => setShowTokenForm(true)}>
                  Il browser non si è aperto?
                </Button>
              </div>
            )
          )}

          {showTokenForm && (
            <form
              data-slot="token-form"
              aria-label="Inserisci token di autorizzazione"
              onSubmit={submitToken}
              className="flex w-full flex-col gap-3 rounded-xl border border-gray-200 bg-white p-4 text-left shadow-xs"
            >
              <h2 className="text-sm font-semibold text-gray-900">Inserisci token di autorizzazione</h2>
              <p className="text-xs leading-relaxed text-gray-500">
                Se il tuo browser non si è aperto automaticamente per il login,{" "}
                <button
                  type="button"
                  onClick={copyAuthServerUrl}
                  className="font-medium text-indigo-600 underline-offset-2 hover:underline"
                >
                  apri manualmente il link
                </button>{" "}
                o{" "}
                <button
                  type="button"
                  onClick={copyAuthServerUrl}
                  className="font-medium text-indigo-600 underline-offset-2 hover:underline"
                >
                  copia l'URL
                </button>{" "}
                e incolla qui il token di autorizzazione.
              </p>
              <Input
                value={tokenText}
                onChange={(event) => setTokenText(event.target.value)}
                placeholder="Incolla il tuo token di autorizzazione qui"
                aria-label="Token di autorizzazione"
                autoComplete="off"
                spellCheck={false}
              />
              <div className="flex justify-end gap-2">
                <Button type="button" variant="outline" size="sm" onClick={closeTokenForm}>
                  Annulla
                </Button>
                <Button type="submit" size="sm" disabled={tokenText.trim() === ""}>
                  Accedi
                </Button>
              </div>
            </form>
          )}
        </section>
      </div>
    </main>
  );
}
