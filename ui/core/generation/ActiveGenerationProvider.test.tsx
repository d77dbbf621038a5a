import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ActiveGenerationProvider, useActiveGeneration } from "./ActiveGenerationProvider";

afterEach(() => vi.restoreAllMocks());

function renderRecord() {
  return renderHook(() => useActiveGeneration(), { wrapper: ActiveGenerationProvider });
}

describe("the active generation record", () => {
  it("fails outside its provider", () => {
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => renderHook(() => useActiveGeneration())).toThrow(
      "useActiveGeneration must be used within ActiveGenerationProvider",
    );
  });

  it("records a chat's generation, moves to another chat and clears the active one", () => {
    const { result } = renderRecord();
    const first = new AbortController();
    const second = new AbortController();
    act(() => result.current.setActiveGeneration("a", first));
    expect(result.current).toMatchObject({ activeChatId: "a", activeAbortController: first });
    expect(result.current.isGeneratingForChat("a")).toBe(true);
    expect(result.current.generationStates.get("a")).toEqual({ chatId: "a", isGenerating: true, controller: first });

    act(() => result.current.setActiveGeneration("b", second));
    expect(result.current.activeChatId).toBe("b");
    expect([...result.current.generationStates.keys()]).toEqual(["a", "b"]);

    // Clearing removes only the active chat's entry.
    act(() => result.current.setActiveGeneration(null, null));
    expect(result.current).toMatchObject({ activeChatId: null, activeAbortController: null });
    expect(result.current.isGeneratingForChat("b")).toBe(false);
    expect(result.current.isGeneratingForChat("a")).toBe(true);
    expect(result.current.isGeneratingForChat("never")).toBe(false);
  });

  it("aborting cancels the registered handle, says so, and clears the record", () => {
    const log = vi.spyOn(console, "log").mockImplementation(() => undefined);
    const { result } = renderRecord();
    const handle = new AbortController();
    act(() => result.current.setActiveGeneration("a", handle));
    act(() => result.current.abortActiveGeneration());
    expect(handle.signal.aborted).toBe(true);
    expect(log).toHaveBeenCalledWith("Aborting generation for chat a");
    expect(result.current).toMatchObject({ activeChatId: null, activeAbortController: null });
    expect(result.current.generationStates.size).toBe(0);

    // With nothing registered there is nothing to cancel or say.
    log.mockClear();
    act(() => result.current.abortActiveGeneration());
    expect(log).not.toHaveBeenCalled();
  });
});
