// The running generation task of each generation id, kept in local storage so that a page reopened
// mid-generation follows the same task to its end. A task heard nothing of for half an hour is
// taken as lost and forgotten, so a page never stays busy for good.

const PREFIX = "generation_task_";
export const TASK_MEMORY_MS = 30 * 60 * 1000;

interface Remembered {
  taskId: string;
  at: number;
}

export function rememberTask(generationId: string, taskId: string, now: number = Date.now()): void {
  try {
    localStorage.setItem(PREFIX + generationId, JSON.stringify({ taskId, at: now } satisfies Remembered));
  } catch (err) {
    console.error("Could not keep the generation task:", err);
  }
}

export function rememberedTask(generationId: string, now: number = Date.now()): string | null {
  try {
    const raw = localStorage.getItem(PREFIX + generationId);
    if (!raw) return null;
    const record = JSON.parse(raw) as Partial<Remembered>;
    if (typeof record.taskId !== "string" || typeof record.at !== "number" || now - record.at > TASK_MEMORY_MS) {
      localStorage.removeItem(PREFIX + generationId);
      return null;
    }
    return record.taskId;
  } catch {
    return null;
  }
}

export function forgetTask(generationId: string): void {
  try {
    localStorage.removeItem(PREFIX + generationId);
  } catch {
    // Nothing kept, nothing to forget.
  }
}
