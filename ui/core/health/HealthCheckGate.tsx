// Holds the application back until the box answers its health probe. Meanwhile the connection
// card shows the attempts and, after two failures or 5 seconds of waiting, a form to try another
// address.

import { useCallback, useEffect, useRef, useState, type FormEvent, type ReactNode } from "react";
import { InfoIcon, Loader2Icon } from "lucide-react";
import { Button } from "@/components/button";
import { Input } from "@/components/input";
import { Logo } from "@/core/brand/Logo";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { boxNetworkName, buildStamp } from "@/core/config";
import { useHealthCheck } from "./HealthCheckProvider";
import { failedServices, typedBoxAddress, type HealthStatus } from "./probe";

/** How long the card waits on a probe before it offers the address form. */
export const LOADING_FORM_DELAY_MS = 5000;

/** Failures seen by the gate after which the address form is offered. */
const FAILURES_BEFORE_FORM = 2;

const waitingLines = [
  "Tentativo di connessione al server...",
  "Secondo tentativo di connessione...",
  "Ulteriore tentativo di connessione...",
] as const;

export function HealthCheckGate({ children }: { children: ReactNode }) {
  const { healthStatus, serviceStatus, checkHealth, isHealthy, errorEntries } = useHealthCheck();
  const { boxAddress, setBoxAddress } = useBoxAddress();
  const [showForm, setShowForm] = useState(false);
  const [typed, setTyped] = useState("");
  const [failureCount, setFailureCount] = useState(0);
  const [connecting, setConnecting] = useState(false);

  // A failure is counted each time the status turns to "error", and each time the address
  // changes while it is "error".
  const seen = useRef({ errorEntries, address: boxAddress });
  useEffect(() => {
    const previous = seen.current;
    seen.current = { errorEntries, address: boxAddress };
    const failed =
      errorEntries !== previous.errorEntries || (healthStatus === "error" && boxAddress !== previous.address);
    if (!failed) return;
    setFailureCount((count) => count + 1);
    if (boxAddress === "") setShowForm(true);
  }, [errorEntries, boxAddress, healthStatus]);

  // The wait for the form runs from the moment loading begins; a failure and the automatic
  // retries that follow do not restart it or take the form away again. Only a probe that
  // succeeds, a connection by hand or leaving ends it.
  const loadingTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const cancelLoadingTimer = useCallback(() => {
    if (loadingTimer.current === null) return;
    clearTimeout(loadingTimer.current);
    loadingTimer.current = null;
  }, []);
  useEffect(() => {
    if (healthStatus !== "loading" || showForm || loadingTimer.current !== null) return;
    loadingTimer.current = setTimeout(() => {
      loadingTimer.current = null;
      setShowForm(true);
    }, LOADING_FORM_DELAY_MS);
  }, [healthStatus, showForm]);
  useEffect(() => cancelLoadingTimer, [cancelLoadingTimer]);

  useEffect(() => {
    if (healthStatus !== "success") return;
    cancelLoadingTimer();
    setFailureCount(0);
    setShowForm(false);
  }, [healthStatus, boxAddress, cancelLoadingTimer]);

  useEffect(() => {
    if (failureCount >= FAILURES_BEFORE_FORM) setShowForm(true);
  }, [failureCount]);

  const connect = async () => {
    if (typed.trim() === "" || connecting) return;
    const address = typedBoxAddress(typed);
    cancelLoadingTimer();
    setConnecting(true);
    setBoxAddress(address);
    const healthy = await checkHealth(address);
    setConnecting(false);
    setShowForm(!healthy);
  };

  if (isHealthy && !showForm) return <>{children}</>;

  return (
    <ConnectionCard
      showForm={showForm}
      healthStatus={healthStatus}
      boxAddress={boxAddress}
      failed={failedServices(serviceStatus)}
      failureCount={failureCount}
      typed={typed}
      onTypedChange={setTyped}
      connecting={connecting}
      onConnect={() => void connect()}
    />
  );
}

interface ConnectionCardProps {
  showForm: boolean;
  healthStatus: HealthStatus;
  boxAddress: string;
  failed: string[];
  failureCount: number;
  typed: string;
  onTypedChange: (text: string) => void;
  connecting: boolean;
  onConnect: () => void;
}

export function ConnectionCard(props: ConnectionCardProps) {
  const { showForm, healthStatus, boxAddress, failureCount } = props;
  const formVisible = showForm || healthStatus !== "loading";
  const waitingVisible = healthStatus === "loading" && !showForm;
  return (
    <div className="flex min-h-svh w-full items-center justify-center bg-gray-50 px-4 py-10">
      <div
        data-slot="connection-card"
        className="flex w-full max-w-md flex-col gap-5 rounded-2xl border border-gray-200 bg-white p-6 shadow-sm"
      >
        <div className="flex justify-center">
          <Logo size={1.5} />
        </div>
        <h1 className="text-center text-lg font-semibold text-gray-900">
          {showForm ? "Configura la connessione" : "Connessione in corso..."}
        </h1>
        {formVisible && <AddressForm {...props} />}
        {waitingVisible && (
          <div role="status" className="flex flex-col items-center gap-2 text-center">
            <Loader2Icon className="size-6 animate-spin text-indigo-600" aria-hidden />
            <p className="text-sm text-gray-700">{waitingLines[Math.min(failureCount, waitingLines.length - 1)]}</p>
            <p className="font-mono text-xs text-gray-500">{boxAddress}</p>
            {failureCount > 0 && <p className="text-xs text-gray-500">{"Tentativo " + failureCount + " di 3"}</p>}
          </div>
        )}
        <BuildFooter />
      </div>
    </div>
  );
}

function AddressForm({ boxAddress, failed, typed, onTypedChange, connecting, onConnect }: ConnectionCardProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    onConnect();
  };
  return (
    <div data-slot="address-form" className="flex flex-col gap-4">
      <div
        role="alert"
        className="flex flex-col gap-1 rounded-lg border border-red-200 bg-red-50 p-3 text-sm text-red-700"
      >
        <p className="font-semibold">⚠️ Errore di Connessione</p>
        {boxAddress !== "" ? (
          <>
            <p>
              Impossibile connettersi a: <span className="font-mono break-all">{boxAddress}</span>
            </p>
            <p>
              {failed.length > 0
                ? "Servizi non disponibili: " + failed.join(", ")
                : "Il server non risponde o l'indirizzo non è corretto."}
            </p>
          </>
        ) : (
          <p>Nessun indirizzo server configurato.</p>
        )}
      </div>
      <form onSubmit={submit} className="flex flex-col gap-2">
        <label htmlFor="box-address-input" className="text-sm font-medium text-gray-900">
          Inserisci un nuovo indirizzo da testare:
        </label>
        <div className="flex gap-2">
          <Input
            id="box-address-input"
            value={typed}
            onChange={(event) => onTypedChange(event.target.value)}
            placeholder={"es: 192.168.1.100 o " + boxNetworkName}
            disabled={connecting}
            autoComplete="off"
            spellCheck={false}
          />
          <Button type="submit" disabled={typed.trim() === "" || connecting}>
            {connecting ? (
              <>
                <Loader2Icon className="animate-spin" aria-hidden />
                Connessione...
              </>
            ) : (
              "Connetti"
            )}
          </Button>
        </div>
      </form>
      <p className="text-xs text-gray-500">Chiedi all'amministratore di sistema l'indirizzo del server</p>
    </div>
  );
}

function buildDate(): string {
  const date = new Date(buildStamp.buildTime);
  return Number.isNaN(date.getTime()) ? buildStamp.buildTime : date.toLocaleDateString();
}

function BuildFooter() {
  return (
    <footer data-slot="build-stamp" className="flex items-center justify-center gap-2 text-xs text-gray-400">
      <InfoIcon className="size-3.5" aria-hidden />
      <span>{"v" + buildStamp.version}</span>
      <span aria-hidden>•</span>
      <span>{buildDate()}</span>
      <span aria-hidden>•</span>
      <span className="font-mono">{buildStamp.buildCommit.slice(0, 7)}</span>
    </footer>
  );
}
