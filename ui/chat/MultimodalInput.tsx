// The chat input: suggested prompts, the text area with its saved text, the tool menu, the context
// picker and the send or stop button. Attachments and conversation documents plug into the slots
// of `InputAttachments`.

import { ArrowUpIcon, ImageIcon, PaperclipIcon, SquareIcon } from "lucide-react";
import {
  memo,
  useCallback,
  useEffect,
  useRef,
  useState,
  type ChangeEvent,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { createAuthenticatedSubmitOptions } from "@/core/api/auth";
import { useChatUpdateToolSettings } from "@/core/api/procedures/chat";
import { usePlugInGetEnabledMCPPlugins } from "@/core/api/procedures/plug-in";
import type { Chat, Collection } from "@/core/api/procedures/records";
import { useUserGetToolSettings } from "@/core/api/procedures/user";
import { toast } from "@/core/shell/toast";
import { useDeepLink } from "@/core/session/DeepLinkProvider";
import { ContextPicker, type PickerMode } from "./ContextPicker";
import { PureSuggestedActions } from "./SuggestedActions";
import { ToolMenu } from "./ToolMenu";
import type { ChatBodyMembers, EnabledTools } from "./chat-request";
import type { ChatStatus } from "./chat-store";
import type { Attachment } from "./message";
import { WAIT_TOAST, enterAction, sendButtonState, showsStop } from "./send-rules";
import { fullSettings, initialSwitches, settingsToSave, type ToolSwitch } from "./tool-switches";

/** The local storage key of the unsent input, one for all chats. */
export const SAVED_INPUT_KEY = "input";

export function readSavedInput(): string {
  try {
    const raw = localStorage.getItem(SAVED_INPUT_KEY);
    if (raw === null) return "";
    const value: unknown = JSON.parse(raw);
    return typeof value === "string" ? value : "";
  } catch {
    return "";
  }
}

function writeSavedInput(text: string): void {
  try {
    localStorage.setItem(SAVED_INPUT_KEY, JSON.stringify(text));
  } catch {
    // Storage full or unavailable: the text stays in the field.
  }
}

/**
 * What attachments and conversation documents give the input. Until they exist the input carries
 * none; their strips and pickers go into the slots here.
 */
export interface InputAttachments {
  /** The attachments of the next message, without their client ids. */
  list: readonly Attachment[];
  /** A file is still uploading. */
  uploading: boolean;
  /** An attached document is still being processed. */
  processing: boolean;
  /** The temporary collections of documents uploaded in this conversation. */
  documentCollections: readonly string[];
  clear: () => void;
  /** The conversation's documents strip, above the suggested prompts. */
  documentsStrip?: ReactNode;
  /** The attachments strip, above the text area. */
  attachmentsStrip?: ReactNode;
  pickDocuments?: () => void;
  pickImages?: () => void;
}

export const NO_ATTACHMENTS: InputAttachments = {
  list: [],
  uploading: false,
  processing: false,
  documentCollections: [],
  clear: () => undefined,
};

/** One message handed to the chat view, with what the request needs. */
export interface InputSubmit {
  attachments: Attachment[];
  members: ChatBodyMembers;
  headers: Record<string, string>;
}

export interface PureMultimodalInputProps {
  chatId: string;
  record: Chat | null | undefined;
  recordLoading: boolean;
  status: ChatStatus;
  input: string;
  setInput: (text: string) => void;
  hasMessages: boolean;
  collections: readonly Collection[] | undefined;
  chatSelection: readonly string[];
  onChatSelectionChange: (ids: string[]) => void;
  onSubmit: (submit: InputSubmit) => void;
  onStop: () => void;
  attachments?: InputAttachments;
}

/** The attachments that stand for collections given to one message. */
export function vectorAttachments(
  ids: readonly string[],
  collections: readonly Collection[] | undefined,
): Attachment[] {
  const byId = new Map((collections ?? []).map((c) => [c.id, c]));
  return ids.map((id) => ({
    url: `vector://${id}`,
    name: byId.get(id)?.name ?? `Vector ${id}`,
    contentType: "application/x-vector-context",
  }));
}

const MAX_TEXTAREA_PX = 200;

function MultimodalInputView(props: PureMultimodalInputProps) {
  const { chatId, record, recordLoading, status, input, setInput, hasMessages, collections } = props;
  const { chatSelection, onChatSelectionChange, onSubmit, onStop, attachments = NO_ATTACHMENTS } = props;
  const { token } = useDeepLink();
  const textarea = useRef<HTMLTextAreaElement | null>(null);

  // ---- saved input ----
  const firstShown = useRef(true);
  useEffect(() => {
    if (!firstShown.current) return;
    firstShown.current = false;
    if (input === "") {
      const saved = readSavedInput();
      if (saved !== "") setInput(saved);
    }
  }, [input, setInput]);

  const fit = useCallback(() => {
    const el = textarea.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, MAX_TEXTAREA_PX)}px`;
  }, []);
  useEffect(fit, [input, fit]);

  const change = (event: ChangeEvent<HTMLTextAreaElement>) => {
    setInput(event.target.value);
    writeSavedInput(event.target.value);
  };

  // ---- tool switches ----
  const userTools = useUserGetToolSettings();
  const plugins = usePlugInGetEnabledMCPPlugins();
  const pluginEnabled = (plugins.data?.length ?? 0) > 0;
  const userSettings = userTools.data;
  const userLoading = userTools.isPending;
  const chatSettings = record?.toolSettings;
  const sources = { chatSettings, chatLoading: recordLoading, userSettings, userLoading, pluginEnabled };
  const [switches, setSwitches] = useState<EnabledTools>(() => initialSwitches(sources));
  const sourcesKey = JSON.stringify([
    recordLoading,
    chatSettings ?? null,
    userLoading,
    userSettings ?? null,
    pluginEnabled,
  ]);
  const latestSources = useRef(sources);
  latestSources.current = sources;
  useEffect(() => {
    setSwitches(initialSwitches(latestSources.current));
  }, [sourcesKey]);

  const saveSettings = useChatUpdateToolSettings().mutate;
  const toggle = useCallback(
    (key: ToolSwitch) => {
      const next = { ...switches, [key]: !switches[key] };
      setSwitches(next);
      const settings = settingsToSave(key, next, Boolean(chatSettings), userSettings, pluginEnabled);
      saveSettings(
        { chatId, settings },
        { onError: (error) => console.error("Saving the tool settings failed:", error) },
      );
    },
    [switches, chatId, chatSettings, userSettings, pluginEnabled, saveSettings],
  );

  // ---- context ----
  const [mode, setMode] = useState<PickerMode>("message");
  const [messageSelection, setMessageSelection] = useState<string[]>([]);
  const toggleContext = (id: string) => {
    if (mode === "chat") {
      onChatSelectionChange(
        chatSelection.includes(id) ? chatSelection.filter((v) => v !== id) : [...chatSelection, id],
      );
    } else {
      setMessageSelection((current) => (current.includes(id) ? current.filter((v) => v !== id) : [...current, id]));
    }
  };

  // ---- sending ----
  const ready = status === "ready";
  const submit = async () => {
    if (input === "") return;
    // Enter is held like the send button while files upload or documents are processed.
    const held = sendButtonState(input, attachments.uploading, attachments.processing);
    if (held.disabled) {
      toast(held.title);
      return;
    }
    if (!chatSettings && !userLoading && userSettings) {
      saveSettings(
        { chatId, settings: fullSettings(switches, userSettings, pluginEnabled) },
        { onError: (error) => console.error("Saving the tool settings failed:", error) },
      );
    }
    const sent = [...attachments.list, ...vectorAttachments(messageSelection, collections)];
    let headers: Record<string, string>;
    try {
      ({ headers } = await createAuthenticatedSubmitOptions(token, {}));
    } catch (error) {
      console.error("Submit form error:", error);
      toast.error("Authentication failed. Please try again.");
      return;
    }
    onSubmit({
      attachments: sent,
      headers,
      members: {
        enabledTools: { ...switches },
        vector: [...chatSelection, ...messageSelection, ...attachments.documentCollections],
        chatVectors: [...chatSelection],
      },
    });
    attachments.clear();
    writeSavedInput("");
    setMessageSelection([]);
    const el = textarea.current;
    if (el) el.style.height = "auto";
    if (window.innerWidth > 768) el?.focus();
  };

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const action = enterAction(
      { key: event.key, shiftKey: event.shiftKey, isComposing: event.nativeEvent.isComposing },
      status,
    );
    if (action === "none") return;
    event.preventDefault();
    if (action === "wait") toast(WAIT_TOAST);
    else void submit();
  };

  const sendState = sendButtonState(input, attachments.uploading, attachments.processing);
  const onSend = () => {
    if (status === "streaming") {
      toast(WAIT_TOAST);
      return;
    }
    void submit();
  };

  const showSuggestions = !hasMessages && attachments.list.length === 0 && !attachments.uploading && status === "ready";

  return (
    <div data-slot="multimodal-input" className="relative flex w-full flex-col gap-3">
      {attachments.documentsStrip}
      {showSuggestions && <PureSuggestedActions onPick={setInput} />}
      {attachments.attachmentsStrip}
      <form
        className="flex flex-col rounded-2xl border border-gray-200 bg-gray-50 focus-within:border-gray-400"
        onSubmit={(event) => {
          event.preventDefault();
          onSend();
        }}
      >
        <textarea
          ref={textarea}
          aria-label="Messaggio"
          placeholder="Come posso aiutarti oggi?"
          rows={1}
          value={input}
          onChange={change}
          onKeyDown={onKeyDown}
          className="max-h-[200px] min-h-6 w-full resize-none overflow-y-auto bg-transparent px-4 pt-3 pb-1 text-base outline-none"
        />
        <div className="flex items-center justify-between px-2 pb-2">
          <div className="flex items-center gap-0.5">
            <ToolMenu
              switches={switches}
              userSettings={userSettings}
              pluginEnabled={pluginEnabled}
              loading={userLoading}
              onToggle={toggle}
            />
            {attachments.pickDocuments && (
              <button
                type="button"
                aria-label="Attach file"
                title="Attach file"
                disabled={!ready}
                onClick={attachments.pickDocuments}
                className="flex size-8 cursor-pointer items-center justify-center rounded-full text-gray-600 hover:bg-gray-100 disabled:cursor-default disabled:opacity-50"
              >
                <PaperclipIcon className="size-4" />
              </button>
            )}
            {attachments.pickImages && (
              <button
                type="button"
                aria-label="Add image"
                title="Add image"
                disabled={!ready}
                onClick={attachments.pickImages}
                className="flex size-8 cursor-pointer items-center justify-center rounded-full text-gray-600 hover:bg-gray-100 disabled:cursor-default disabled:opacity-50"
              >
                <ImageIcon className="size-4" />
              </button>
            )}
            <ContextPicker
              collections={collections}
              messageSelection={messageSelection}
              chatSelection={chatSelection}
              mode={mode}
              onModeChange={setMode}
              onToggle={toggleContext}
              disabled={!ready}
              onDone={() => textarea.current?.focus()}
            />
          </div>
          {showsStop(status) ? (
            <button
              type="button"
              aria-label="Stop"
              title="Stop"
              data-slot="stop-button"
              onClick={onStop}
              className="flex size-8 cursor-pointer items-center justify-center rounded-full bg-gray-900 text-white"
            >
              <SquareIcon className="size-3.5 fill-current" />
            </button>
          ) : (
            <button
              type="submit"
              aria-label="Send message"
              title={sendState.title}
              data-slot="send-button"
              disabled={sendState.disabled}
              className="flex size-8 cursor-pointer items-center justify-center rounded-full bg-gray-900 text-white disabled:cursor-default disabled:opacity-40"
            >
              <ArrowUpIcon className="size-4" />
            </button>
          )}
        </div>
      </form>
    </div>
  );
}

export const PureMultimodalInput = memo(MultimodalInputView);
