import { describe, expect, it } from "vitest";
import type { Message, MessagePart, ToolInvocation } from "./message";
import { splitMarkdownBlocks } from "./markdown-blocks";
import { sameMessageView } from "./message-memo";
import { rewriteLink } from "./markdown-links";
import { WAIT_TOAST, enterAction, sendButtonState, showsStop } from "./send-rules";
import { ALL_ON, fullSettings, initialSwitches, settingsToSave, switchListed } from "./tool-switches";

const DEFAULT = "http://orvanta.local";
const CURRENT = "http://192.168.1.20:3001";

describe("links of a reply", () => {
  it.each([
    ["http://orvanta.local/files/a.pdf", "http://192.168.1.20:3001/files/a.pdf"],
    // Only the first occurrence of the default address is replaced.
    ["http://orvanta.local/x?next=http://orvanta.local", "http://192.168.1.20:3001/x?next=http://orvanta.local"],
    ["httpfile://server/doc.pdf", "http://server/doc.pdf"],
    ["https://example.com/a:b", "https://example.com/a:b"],
    ["HTTPS://example.com", "HTTPS://example.com"],
    ["mailto:anna@example.com", "mailto:anna@example.com"],
    ["irc://irc.example.com/chan", "irc://irc.example.com/chan"],
    ["ircs://irc.example.com/chan", "ircs://irc.example.com/chan"],
    ["xmpp:anna@example.com", "xmpp:anna@example.com"],
    ["javascript:alert(1)", ""],
    ["JavaScript:alert(1)", ""],
    ["data:text/html;base64,PHNjcmlwdD4=", ""],
    ["vbscript:msgbox", ""],
    ["file:///etc/passwd", ""],
    ["java\tscript:alert(1)", ""],
    // Without a scheme the address passes: relative paths, fragments, a colon after a slash or a mark.
    ["/files/report.pdf", "/files/report.pdf"],
    ["#section-2", "#section-2"],
    ["docs/a:b", "docs/a:b"],
    ["?q=a:b", "?q=a:b"],
  ])("%s becomes %s", (link, expected) => {
    expect(rewriteLink(link, DEFAULT, CURRENT)).toBe(expected);
  });

  it("a default address rewritten into a script address is still refused", () => {
    expect(rewriteLink("http://orvanta.local/a", DEFAULT, "javascript:alert(1)//")).toBe("");
  });
});

describe("the send and stop button", () => {
  it.each([
    ["ready", false],
    ["submitted", true],
    ["streaming", true],
    ["error", false],
  ] as const)("status %s shows stop: %s", (status, stop) => {
    expect(showsStop(status)).toBe(stop);
  });

  it.each([
    ["", false, false, true, "Type a message"],
    ["ciao", false, false, false, "Send message"],
    ["ciao", true, false, true, "Files are uploading"],
    ["ciao", false, true, true, "Files are still being processed"],
    // Processing is named before uploading, uploading before an empty input.
    ["", true, true, true, "Files are still being processed"],
    ["", true, false, true, "Files are uploading"],
    // The text is not trimmed: a blank input can be sent.
    [" ", false, false, false, "Send message"],
  ] as const)("input %j, uploading %s, processing %s: disabled %s, %s", (input, up, proc, disabled, title) => {
    expect(sendButtonState(input, up, proc)).toEqual({ disabled, title });
  });

  it.each([
    [{ key: "Enter", shiftKey: false, isComposing: false }, "ready", "send"],
    [{ key: "Enter", shiftKey: false, isComposing: false }, "submitted", "wait"],
    [{ key: "Enter", shiftKey: false, isComposing: false }, "streaming", "wait"],
    [{ key: "Enter", shiftKey: false, isComposing: false }, "error", "send"],
    [{ key: "Enter", shiftKey: true, isComposing: false }, "ready", "none"],
    [{ key: "Enter", shiftKey: false, isComposing: true }, "ready", "none"],
    [{ key: "a", shiftKey: false, isComposing: false }, "ready", "none"],
  ] as const)("Enter %j with status %s: %s", (event, status, action) => {
    expect(enterAction(event, status)).toBe(action);
  });

  it("asks to wait with the box's words", () => {
    expect(WAIT_TOAST).toBe("Please wait for the model to finish its response!");
  });
});

describe("the tool switches", () => {
  const loaded = { chatLoading: false, userLoading: false, pluginEnabled: true };

  it("take the chat's own settings, plugins falling back to an enabled plugin", () => {
    const chatSettings = { webSearch: false, addAReasoningStep: true, getWeather: false, calculate: true };
    expect(initialSwitches({ ...loaded, chatSettings, userSettings: { webSearch: true } })).toEqual({
      web: false,
      reasoning: true,
      weather: false,
      calcolo: true,
      fetch: false,
      plugins: true,
      artifact: false,
    });
    expect(initialSwitches({ ...loaded, pluginEnabled: false, chatSettings, userSettings: {} }).plugins).toBe(false);
    expect(initialSwitches({ ...loaded, chatSettings: { plugins: false }, userSettings: {} }).plugins).toBe(false);
  });

  it("are all on while anything loads or when the user has no settings", () => {
    const userSettings = { getWeather: false };
    expect(initialSwitches({ ...loaded, chatLoading: true, chatSettings: undefined, userSettings })).toEqual(ALL_ON);
    expect(initialSwitches({ ...loaded, userLoading: true, chatSettings: null, userSettings })).toEqual(ALL_ON);
    expect(initialSwitches({ ...loaded, chatSettings: null, userSettings: undefined })).toEqual(ALL_ON);
  });

  it("follow the user's settings for a chat without its own; weather off for the user is off and unlisted", () => {
    const userSettings = { getWeather: false, fetch: true };
    const switches = initialSwitches({ ...loaded, chatSettings: null, userSettings });
    expect(switches).toEqual({ ...ALL_ON, weather: false });
    expect(initialSwitches({ ...loaded, pluginEnabled: false, chatSettings: null, userSettings }).plugins).toBe(false);
    expect(switchListed("weather", userSettings, true)).toBe(false);
    expect(switchListed("fetch", userSettings, true)).toBe(true);
    expect(switchListed("plugins", userSettings, false)).toBe(false);
    expect(switchListed("plugins", userSettings, true)).toBe(true);
  });

  it("save only the toggled setting for a chat with its own settings, the full set otherwise", () => {
    const userSettings = { getWeather: false };
    const switches = { ...ALL_ON, weather: false, calcolo: false };
    expect(settingsToSave("calcolo", switches, true, userSettings, true)).toEqual({ calculate: false });
    expect(settingsToSave("calcolo", switches, false, userSettings, true)).toEqual({
      calculate: false,
      webSearch: true,
      fetch: true,
      addAReasoningStep: true,
      plugins: true,
      artifact: true,
    });
    // Without an enabled plugin the full set leaves plugins out.
    expect(fullSettings(switches, userSettings, false)).not.toHaveProperty("plugins");
  });
});

describe("the message view's memo", () => {
  const call = (state: ToolInvocation["state"], extra: Partial<ToolInvocation> = {}): MessagePart => ({
    type: "tool-invocation",
    toolInvocation: { state, step: 0, toolCallId: "c1", toolName: "calculate", ...extra },
  });
  const message = (parts: MessagePart[], id = "m1"): Message => ({ id, role: "assistant", content: "", parts });
  const key = (parts: MessagePart[], isLoading = false, id = "m1") => ({ message: message(parts, id), isLoading });

  it.each([
    ["a copy with equal parts", key([{ type: "text", text: "a" }]), key([{ type: "text", text: "a" }]), true],
    ["text grew", key([{ type: "text", text: "a" }]), key([{ type: "text", text: "ab" }]), false],
    [
      "another part",
      key([{ type: "text", text: "a" }]),
      key([{ type: "text", text: "a" }, { type: "step-start" }]),
      false,
    ],
    ["loading flag", key([], true), key([], false), false],
    ["another id", key([], false, "m1"), key([], false, "m2"), false],
    [
      "arguments streaming in",
      key([call("partial-call", { args: { e: "1" } })]),
      key([call("partial-call", { args: { e: "12" } })]),
      true,
    ],
    ["call became result", key([call("call")]), key([call("result", { result: 4 })]), false],
    ["same result", key([call("result", { result: { v: 4 } })]), key([call("result", { result: { v: 4 } })]), true],
    ["another result", key([call("result", { result: { v: 4 } })]), key([call("result", { result: { v: 5 } })]), false],
    ["another tool name", key([call("call")]), key([call("call", { toolName: "getWeather" })]), false],
    [
      "reasoning grew",
      key([{ type: "reasoning", reasoning: "a", details: [{ type: "text", text: "a" }] }]),
      key([{ type: "reasoning", reasoning: "ab", details: [{ type: "text", text: "ab" }] }]),
      false,
    ],
  ])("%s: kept %s", (_name, prev, next, kept) => {
    expect(sameMessageView(prev, next)).toBe(kept);
  });
});

describe("a streaming text's blocks", () => {
  it.each([
    ["one paragraph", "Ciao a tutti", ["Ciao a tutti"]],
    ["two paragraphs", "Uno.\n\nDue.", ["Uno.\n\n", "Due."]],
    ["a loose list stays whole", "1. a\n\n2. b\n\n- c\n\n- d", ["1. a\n\n2. b\n\n- c\n\n- d"]],
    ["an indented continuation stays with its item", "- a\n\n  segue\n\nFine", ["- a\n\n  segue\n\n", "Fine"]],
    ["blank lines inside a fence", "```\nx\n\ny\n```\n\nDopo", ["```\nx\n\ny\n```\n\n", "Dopo"]],
    ["an unclosed fence", "```\nx\n\ny", ["```\nx\n\ny"]],
    ["a fence of tildes closed only by tildes", "~~~\n```\n\nz\n~~~\n\nok", ["~~~\n```\n\nz\n~~~\n\n", "ok"]],
    [
      "link definitions keep it whole",
      "Vedi [qui][1].\n\n[1]: https://example.com",
      ["Vedi [qui][1].\n\n[1]: https://example.com"],
    ],
    ["footnotes keep it whole", "Testo[^1].\n\n[^1]: nota", ["Testo[^1].\n\n[^1]: nota"]],
    ["raw HTML that may hold blank lines keeps it whole", "<pre>\n\nx\n</pre>\n\nDopo", ["<pre>\n\nx\n</pre>\n\nDopo"]],
  ])("%s", (_name, text, blocks) => {
    const split = splitMarkdownBlocks(text);
    expect(split).toEqual(blocks);
    expect(split.join("")).toBe(text);
  });
});
