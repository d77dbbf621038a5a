import { beforeEach, describe, expect, it } from "vitest";
import { forgetTask, rememberedTask, rememberTask, TASK_MEMORY_MS } from "./task-memory";

describe("the task kept per generation", () => {
  beforeEach(() => localStorage.clear());

  it.each([
    ["just kept", 0, "task-1"],
    ["heard of within the half hour", TASK_MEMORY_MS, "task-1"],
    ["silent for longer", TASK_MEMORY_MS + 1, null],
  ])("a task %s is %s", (_what, age, expected) => {
    rememberTask("g1", "task-1", 1_000);
    expect(rememberedTask("g1", 1_000 + age)).toBe(expected);
    expect(rememberedTask("g2", 1_000)).toBeNull();
  });

  it.each([
    ["that cannot be read", "{oops"],
    ["without a task id", JSON.stringify({ at: 1_000 })],
    ["without a time", JSON.stringify({ taskId: "task-1" })],
  ])("a record %s counts as none", (_what, raw) => {
    localStorage.setItem("generation_task_g1", raw);
    expect(rememberedTask("g1", 1_000)).toBeNull();
  });

  it("forgets a task once it has ended", () => {
    rememberTask("g1", "task-1", 1_000);
    forgetTask("g1");
    expect(rememberedTask("g1", 1_000)).toBeNull();
  });
});
