/** A failure armed for the next calls to one procedure or endpoint. */
export interface ArmedFailure {
  readonly status: number;
  readonly message: string;
}

interface Armed extends ArmedFailure {
  remaining: number;
}

/**
 * Test switch: makes the next calls to a procedure path ("chat.getLast") or an
 * endpoint ("/api/upload") fail with a chosen status and message, so every
 * screen's failure path can be tried against a running box.
 */
export class FailureSwitch {
  readonly #armed = new Map<string, Armed>();

  arm(target: string, failure: ArmedFailure, count: number): void {
    this.#armed.set(target, { ...failure, remaining: count });
  }

  reset(): void {
    this.#armed.clear();
  }

  armed(): { target: string; status: number; message: string; remaining: number }[] {
    return [...this.#armed.entries()].map(([target, a]) => ({
      target,
      status: a.status,
      message: a.message,
      remaining: a.remaining,
    }));
  }

  /** Spends one armed failure of a procedure path, if any. */
  takeProcedure(path: string): ArmedFailure | undefined {
    return this.#take(path);
  }

  /** Spends one armed failure of an endpoint: its exact path, or a folder above it ("/files"). */
  takeEndpoint(path: string): ArmedFailure | undefined {
    if (this.#armed.size === 0) return undefined;
    for (let p = path; p.length > 0; p = p.slice(0, p.lastIndexOf("/"))) {
      const hit = this.#take(p);
      if (hit) return hit;
    }
    return undefined;
  }

  #take(target: string): ArmedFailure | undefined {
    const armed = this.#armed.get(target);
    if (!armed) return undefined;
    armed.remaining -= 1;
    if (armed.remaining <= 0) this.#armed.delete(target);
    return { status: armed.status, message: armed.message };
  }
}
