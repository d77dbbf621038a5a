// Saving a document by itself: 2 s after the last change, one save at a time, never the same
// content twice in a row. Nothing typed is dropped: a change that comes while a save is running
// is saved right after it, and a failed save is tried again (sooner when the user asks, by a new
// change or by clicking the indicator) while the text stays in the editor.

export type SaveStatus = "idle" | "saving" | "saved" | "error";

export interface SaveState {
  status: SaveStatus;
  /** When the last successful save ended (milliseconds), or null. */
  lastSavedAt: number | null;
  error: string | null;
}

export const SAVE_DELAY_MS = 2000;
export const SAVED_SHOWN_MS = 2000;
/** Waits before trying a failed save again by itself: 5 s, doubling up to a minute. */
export const retryDelayMs = (attempt: number): number => Math.min(5000 * 2 ** attempt, 60_000);

export interface AutosaveOptions {
  save: (content: string) => Promise<unknown>;
  onState: (state: SaveState) => void;
  now?: () => number;
}

export const INITIAL_SAVE_STATE: SaveState = { status: "idle", lastSavedAt: null, error: null };

export class Autosave {
  readonly #save: AutosaveOptions["save"];
  readonly #onState: AutosaveOptions["onState"];
  readonly #now: () => number;
  #state: SaveState = INITIAL_SAVE_STATE;
  #current = "";
  #lastSaved = "";
  #loaded = false;
  #inFlight: Promise<boolean> | null = null;
  #againAfterFlight = false;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #savedTimer: ReturnType<typeof setTimeout> | undefined;
  #retryTimer: ReturnType<typeof setTimeout> | undefined;
  #failures = 0;
  #disposed = false;

  constructor({ save, onState, now = Date.now }: AutosaveOptions) {
    this.#save = save;
    this.#onState = onState;
    this.#now = now;
  }

  get state(): SaveState {
    return this.#state;
  }

  get #enabled(): boolean {
    return this.#loaded && this.#current !== "";
  }

  /** Whether the editor holds text the box does not have yet. */
  get unsaved(): boolean {
    return this.#enabled && this.#current !== this.#lastSaved;
  }

  /** The document has loaded: saving may start. */
  setLoaded(loaded: boolean): void {
    this.#loaded = loaded;
    // Content that came before the document counted as loaded is saved on the usual timing.
    if (loaded) this.change(this.#current);
  }

  /** The editor's content now; saved 2 s after the last such change. */
  change(content: string): void {
    this.#current = content;
    if (!this.#enabled || this.#disposed) return;
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => void this.save(), SAVE_DELAY_MS);
  }

  /** Saves now (the indicator's retry): the waiting timer is dropped. */
  retry(): Promise<boolean> {
    clearTimeout(this.#timer);
    return this.save();
  }

  /**
   * Saves the current content unless it is the content saved last. A save asked for while
   * another runs happens once that one ends. True when the box has the current content.
   */
  save(): Promise<boolean> {
    clearTimeout(this.#retryTimer);
    if (!this.#enabled) return Promise.resolve(this.#current === this.#lastSaved);
    if (this.#inFlight) {
      this.#againAfterFlight = true;
      return this.#inFlight.then(() => this.#current === this.#lastSaved);
    }
    if (this.#current === this.#lastSaved) return Promise.resolve(true);
    this.#inFlight = this.#run(this.#current);
    return this.#inFlight;
  }

  /** Saves what is unsaved, waiting for a running save first; for leaving the page. */
  async flush(): Promise<boolean> {
    clearTimeout(this.#timer);
    if (this.#inFlight) await this.#inFlight;
    return this.save();
  }

  /** Stops every timer; a save already sent still ends, and `flush` still saves. */
  dispose(): void {
    this.#disposed = true;
    clearTimeout(this.#timer);
    clearTimeout(this.#savedTimer);
    clearTimeout(this.#retryTimer);
  }

  async #run(content: string): Promise<boolean> {
    clearTimeout(this.#savedTimer);
    this.#set({ status: "saving", error: null });
    let ok: boolean;
    try {
      await this.#save(content);
      ok = true;
      this.#lastSaved = content;
      this.#failures = 0;
      this.#set({ status: "saved", lastSavedAt: this.#now(), error: null });
      this.#savedTimer = setTimeout(() => {
        if (this.#state.status === "saved") this.#set({ status: "idle" });
      }, SAVED_SHOWN_MS);
    } catch (error) {
      ok = false;
      const message = error instanceof Error && error.message ? error.message : "Save failed";
      this.#set({ status: "error", error: message });
      if (!this.#disposed) {
        this.#retryTimer = setTimeout(() => void this.save(), retryDelayMs(this.#failures));
        this.#failures += 1;
      }
    } finally {
      this.#inFlight = null;
    }
    if (this.#againAfterFlight) {
      this.#againAfterFlight = false;
      if (ok && this.#current !== this.#lastSaved) return this.save();
    }
    return ok && this.#current === content;
  }

  #set(change: Partial<SaveState>): void {
    this.#state = { ...this.#state, ...change };
    this.#onState(this.#state);
  }
}
