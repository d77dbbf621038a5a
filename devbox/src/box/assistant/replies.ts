/** Replies being streamed: the box waits for them when asked to go quiet and stops them when it shuts down. */
export class ActiveReplies {
  readonly #running = new Map<AbortController, Promise<void>>();

  get size(): number {
    return this.#running.size;
  }

  track(controller: AbortController, work: Promise<void>): void {
    const done = work.finally(() => this.#running.delete(controller));
    this.#running.set(controller, done);
  }

  async idle(): Promise<void> {
    while (this.#running.size > 0) await Promise.allSettled([...this.#running.values()]);
  }

  async close(): Promise<void> {
    for (const controller of this.#running.keys()) controller.abort(new Error("The box is shutting down"));
    await this.idle();
  }
}
