/** Time source for everything devbox stamps: records, tokens, ids. */
export interface Clock {
  now(): number;
}

export const systemClock: Clock = { now: () => Date.now() };

/**
 * A frozen clock for deterministic runs: it only moves when told to, so two
 * runs that make the same calls produce the same timestamps and ids.
 */
export class FixedClock implements Clock {
  #ms: number;
  constructor(startMs: number) {
    this.#ms = startMs;
  }
  now(): number {
    return this.#ms;
  }
  advance(ms: number): void {
    this.#ms += Math.max(0, ms);
  }
}

/** The instant the fixed clock starts at: 2025-01-15 09:00 UTC. */
export const FIXED_CLOCK_START = Date.UTC(2025, 0, 15, 9, 0, 0);

/**
 * Waits used by simulated work (processing steps, container start-up). Fast
 * mode shrinks every wait by `timeScale` (a 500 ms step takes 10 ms), so work
 * still happens in order and after the request that started it has been
 * answered. A wait ends early, with a rejection, when its signal aborts.
 */
export interface Scheduler {
  readonly timeScale: number;
  delay(ms: number, signal?: AbortSignal): Promise<void>;
}

export const FAST_TIME_SCALE = 0.02;

export function createScheduler(timeScale: number): Scheduler {
  return {
    timeScale,
    delay: (ms, signal) =>
      new Promise<void>((resolve, reject) => {
        if (signal?.aborted) return reject(signal.reason as Error);
        const onAbort = (): void => {
          clearTimeout(handle);
          reject(signal?.reason as Error);
        };
        const handle = setTimeout(
          () => {
            signal?.removeEventListener("abort", onAbort);
            resolve();
          },
          Math.max(1, Math.round(ms * timeScale)),
        );
        signal?.addEventListener("abort", onAbort, { once: true });
      }),
  };
}
