// Saving a template's section list by itself: 1 s after the last change, one save at a time, and
// the latest list right after a running save (so an older list never lands last). A failed save
// keeps the list and is tried again; a save the box refuses because someone else saved a newer
// version first stops, so the page can load that version. While paused (an extraction is writing
// the sections) nothing is saved.

export type TemplateSaveStatus = "idle" | "saving" | "saved" | "error" | "conflict";

export interface TemplateSaveState {
  status: TemplateSaveStatus;
  error: string | null;
}

export const TEMPLATE_SAVE_DELAY_MS = 1000;
export const SAVED_SHOWN_MS = 2000;
/** Waits before trying a failed save again by itself: 2 s, doubling up to 30 s. */
export const retryDelayMs = (attempt: number): number => Math.min(2000 * 2 ** attempt, 30_000);

export interface SaveAnswer {
  /** The version the box gave the saved list, when it counts versions. */
  version?: number | null;
}

export interface TemplateAutosaveOptions<T> {
  /** Sends the list, naming the version it builds on. */
  save: (list: T, version: number | undefined) => Promise<SaveAnswer | unknown>;
  onState: (state: TemplateSaveState) => void;
  /** Whether a failure means a newer version was saved by someone else. */
  isConflict: (error: unknown) => boolean;
  /** Called with the refused list after such a failure. */
  onConflict: (refused: T) => void;
  /** Called after each successful save. */
  onSaved?: () => void;
}

export const INITIAL_TEMPLATE_SAVE_STATE: TemplateSaveState = { status: "idle", error: null };

export class TemplateAutosave<T> {
  readonly #o: TemplateAutosaveOptions<T>;
  #state: TemplateSaveState = INITIAL_TEMPLATE_SAVE_STATE;
  #current: T | undefined;
  /** The current list as JSON, made when first needed (typing only replaces the list). */
  #currentText: string | null = "";
  #savedText = "";
  #version: number | undefined;
  #inFlight: Promise<boolean> | null = null;
  #againAfterFlight = false;
  #timer: ReturnType<typeof setTimeout> | undefined;
  #savedTimer: ReturnType<typeof setTimeout> | undefined;
  #retryTimer: ReturnType<typeof setTimeout> | undefined;
  #failures = 0;
  #paused = false;
  #disposed = false;

  constructor(options: TemplateAutosaveOptions<T>) {
    this.#o = options;
  }

  get state(): TemplateSaveState {
    return this.#state;
  }

  get version(): number | undefined {
    return this.#version;
  }

  /** Whether the page holds a list the box does not have. */
  get unsaved(): boolean {
    return this.#current !== undefined && this.#text() !== this.#savedText;
  }

  /**
   * Starts from a list: `saved` when the box holds exactly this list (at `version`), otherwise it
   * is saved at once.
   */
  reset(list: T, version: number | undefined, saved: boolean): void {
    clearTimeout(this.#timer);
    clearTimeout(this.#retryTimer);
    this.#current = list;
    this.#currentText = JSON.stringify(list);
    this.#savedText = saved ? this.#currentText : "";
    this.#version = version;
    this.#failures = 0;
    this.#set({ status: "idle", error: null });
    if (!saved) void this.save();
  }

  /** The list now; saved 1 s after the last such change. */
  change(list: T): void {
    this.#current = list;
    this.#currentText = null;
    if (this.#disposed || this.#paused) return;
    clearTimeout(this.#timer);
    this.#timer = setTimeout(() => void this.save(), TEMPLATE_SAVE_DELAY_MS);
  }

  /** No saving until `resume`; a save already sent still ends. */
  pause(): void {
    this.#paused = true;
    clearTimeout(this.#timer);
    clearTimeout(this.#retryTimer);
  }

  /** Saving again; a list changed meanwhile is saved on the usual timing. */
  resume(): void {
    if (!this.#paused) return;
    this.#paused = false;
    if (this.#current !== undefined && !this.#disposed) this.change(this.#current);
  }

  /**
   * Saves the current list unless the box has it. A save asked for while another runs happens
   * once that one ends. True when the box has the current list.
   */
  save(): Promise<boolean> {
    clearTimeout(this.#timer);
    clearTimeout(this.#retryTimer);
    if (this.#current === undefined || this.#paused || this.#state.status === "conflict")
      return Promise.resolve(!this.unsaved);
    if (this.#inFlight) {
      this.#againAfterFlight = true;
      return this.#inFlight.then(() => !this.unsaved);
    }
    if (!this.unsaved) return Promise.resolve(true);
    this.#inFlight = this.#run(this.#current, this.#text());
    return this.#inFlight;
  }

  /** Saves what is unsaved, waiting for a running save first; for leaving the page. */
  async flush(): Promise<boolean> {
    clearTimeout(this.#timer);
    if (this.#inFlight) await this.#inFlight;
    return this.save();
  }

  /** Back in use after `dispose` (a page shown again keeps its controller). */
  attach(): void {
    this.#disposed = false;
  }

  /** Stops every timer; a save already sent still ends, and `flush` still saves. */
  dispose(): void {
    this.#disposed = true;
    clearTimeout(this.#timer);
    clearTimeout(this.#savedTimer);
    clearTimeout(this.#retryTimer);
  }

  async #run(list: T, text: string): Promise<boolean> {
    clearTimeout(this.#savedTimer);
    this.#set({ status: "saving", error: null });
    let ok = false;
    try {
      const answer = await this.#o.save(list, this.#version);
      ok = true;
      this.#savedText = text;
      const version = (answer as SaveAnswer | null | undefined)?.version;
      if (typeof version === "number") this.#version = version;
      this.#failures = 0;
      this.#set({ status: "saved", error: null });
      this.#savedTimer = setTimeout(() => {
        if (this.#state.status === "saved") this.#set({ status: "idle" });
      }, SAVED_SHOWN_MS);
      this.#o.onSaved?.();
    } catch (error) {
      const message = error instanceof Error && error.message ? error.message : "Save failed";
      if (this.#o.isConflict(error)) {
        this.#againAfterFlight = false;
        this.#set({ status: "conflict", error: message });
        this.#o.onConflict(list);
      } else {
        this.#set({ status: "error", error: message });
        if (!this.#disposed && !this.#paused) {
          this.#retryTimer = setTimeout(() => void this.save(), retryDelayMs(this.#failures));
          this.#failures += 1;
        }
      }
    } finally {
      this.#inFlight = null;
    }
    if (this.#againAfterFlight) {
      this.#againAfterFlight = false;
      if (ok && this.unsaved) return this.save();
    }
    return ok && this.#text() === text;
  }

  #text(): string {
    this.#currentText ??= JSON.stringify(this.#current);
    return this.#currentText;
  }

  #set(change: Partial<TemplateSaveState>): void {
    this.#state = { ...this.#state, ...change };
    this.#o.onState(this.#state);
  }
}
