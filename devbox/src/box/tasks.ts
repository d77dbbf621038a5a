import type { Clock, Scheduler } from "../clock.js";
import type { LogSink } from "../log.js";
import type { IdFactory } from "../random.js";
import type { Audience } from "./realtime.js";

/** A unit of background work as the socket channel reports it. */
export interface ProcessRecord {
  readonly id: string;
  readonly name: string;
  readonly status: "running" | "completed" | "failed";
  readonly startedAt: string;
  readonly label: string;
}

export interface TaskContext {
  readonly id: string;
  readonly signal: AbortSignal;
  /** Waits like the real work would; instant in fast mode, cut short when the box stops. */
  sleep(ms: number): Promise<void>;
}

interface Running {
  record: ProcessRecord;
  /** Who may see this work on the channel. */
  audience: Audience;
  controller: AbortController;
  done: Promise<void>;
}

/**
 * Runs the box's background work (file processing, analyses, extractions,
 * container start-ups) and reports every start and end as a process update.
 */
export class TaskRunner {
  readonly #running = new Map<string, Running>();
  #listener: (record: ProcessRecord, audience: Audience) => void = () => {};

  constructor(
    private readonly ids: IdFactory,
    private readonly clock: Clock,
    private readonly scheduler: Scheduler,
    private readonly log: LogSink,
  ) {}

  onProcessUpdate(listener: (record: ProcessRecord, audience: Audience) => void): void {
    this.#listener = listener;
  }

  running(): ProcessRecord[] {
    return [...this.#running.values()].map((r) => r.record);
  }

  runningWithAudience(): { record: ProcessRecord; audience: Audience }[] {
    return [...this.#running.values()].map(({ record, audience }) => ({ record, audience }));
  }

  /** Starts work for `audience`: the users who see it running on the channel. */
  start(
    name: string,
    label: string,
    audience: Audience,
    work: (task: TaskContext) => Promise<void>,
  ): { id: string; done: Promise<void> } {
    const id = this.ids.next();
    const controller = new AbortController();
    const record: ProcessRecord = {
      id,
      name,
      label,
      status: "running",
      startedAt: new Date(this.clock.now()).toISOString(),
    };
    const context: TaskContext = {
      id,
      signal: controller.signal,
      sleep: (ms) => this.scheduler.delay(ms, controller.signal),
    };
    const entry: Running = { record, audience, controller, done: Promise.resolve() };
    this.#running.set(id, entry);
    this.#listener(record, audience);
    entry.done = (async () => {
      let status: ProcessRecord["status"] = "completed";
      try {
        await work(context);
      } catch (err) {
        status = "failed";
        if (!controller.signal.aborted)
          this.log(`box task ${name} failed: ${err instanceof Error ? err.message : String(err)}`);
      } finally {
        this.#running.delete(id);
      }
      if (!controller.signal.aborted) this.#listener({ ...record, status }, audience);
    })();
    return { id, done: entry.done };
  }

  /** Resolves when no work is left (tests use it to wait for quiet). */
  async idle(): Promise<void> {
    while (this.#running.size > 0) await Promise.allSettled([...this.#running.values()].map((r) => r.done));
  }

  async close(): Promise<void> {
    const all = [...this.#running.values()];
    for (const r of all) r.controller.abort(new Error("The box is shutting down"));
    await Promise.allSettled(all.map((r) => r.done));
  }
}
