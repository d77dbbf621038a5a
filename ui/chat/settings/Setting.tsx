// The chat settings form: the chat's name, the collections given to the whole chat, the
// assistant's personality for this chat, a new collection made on the spot, and deletion.

import { ArrowLeftIcon, Loader2Icon, NetworkIcon, PlusIcon, SearchIcon, WandSparklesIcon } from "lucide-react";
import { useCallback, useEffect, useId, useRef, useState, type ReactNode } from "react";
import { Link, useNavigate } from "react-router";
import { Button } from "@/components/button";
import { DeleteButton } from "@/components/delete-button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { SaveButton } from "@/components/save-button";
import { SidebarTrigger } from "@/components/sidebar";
import { NoIdentifierError } from "@/core/api/errors";
import { useTemporaryRecordMutation } from "@/core/api/cache-patterns";
import { useChatCreateCustomChat, useChatDeleteChat, useChatSetChat } from "@/core/api/procedures/chat";
import { interactionApi } from "@/core/api/procedures/interaction";
import type { Chat, Collection } from "@/core/api/procedures/records";
import { useVectorGetAll, vectorApi, type AddCollectionInput } from "@/core/api/procedures/vector";
import { useCallUtils } from "@/core/api/utils";
import { ErrorLine, READ_FAILED_TEXT } from "@/core/errors";
import { toast } from "@/core/shell/toast";
import { CollectionCard, StandardCard } from "./CollectionCards";
import {
  failureText,
  filterCollections,
  NEW_CHAT_NAME,
  newCollectionInput,
  saveChatSettings,
  settingsInput,
  toggleSelection,
} from "./settings-rules";
import { useLeaveGuard } from "./useLeaveGuard";
import { useSettingsForm } from "./useSettingsForm";

/** How long the save button shows its success mark. */
export const SAVED_MARK_MS = 2000;

export const PERSONALITY_PLACEHOLDER =
  "Example: You are a helpful assistant that responds in a friendly and professional manner. You have expertise in technical topics and explain complex concepts clearly.";

function Section({ title, subtitle, children }: { title: ReactNode; subtitle: string; children: ReactNode }) {
  return (
    <section className="flex flex-col gap-3 border-b border-gray-100 py-8">
      <div>
        {title}
        <p className="text-sm text-gray-600">{subtitle}</p>
      </div>
      {children}
    </section>
  );
}

export interface SettingProps {
  chatId: string;
  /** The chat's record; none while the chat does not exist (never messaged). */
  record: Chat | null | undefined;
}

export function Setting({ chatId, record }: SettingProps) {
  const navigate = useNavigate();
  const utils = useCallUtils();
  const ids = useId();
  const vectors = useVectorGetAll();
  const { form, unsaved, edit, saved: markStored, discard } = useSettingsForm(record);
  const guard = useLeaveGuard(unsaved);
  const [search, setSearch] = useState("");
  const [saving, setSaving] = useState(false);
  const [saved, setSaved] = useState(false);
  const [confirmingDelete, setConfirmingDelete] = useState(false);
  const savedTimer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);
  useEffect(() => () => clearTimeout(savedTimer.current), []);
  // The selection a new collection joins: read when the box answers, after any discarding.
  const selectionNow = useRef(form.selection);
  selectionNow.current = form.selection;

  const exists = record !== null && record !== undefined;
  const create = useChatCreateCustomChat().mutateAsync;
  const update = useChatSetChat().mutateAsync;
  const remove = useChatDeleteChat();

  const onSave = async () => {
    clearTimeout(savedTimer.current);
    setSaved(false);
    const sent = form;
    setSaving(true);
    try {
      await saveChatSettings({ create, update }, exists, settingsInput(chatId, sent, record));
      markStored(sent);
      void utils.invalidate(interactionApi.getAll);
      setSaved(true);
      savedTimer.current = setTimeout(() => setSaved(false), SAVED_MARK_MS);
    } catch (error) {
      console.error("[Setting] Saving the chat settings failed:", error);
      toast.error(failureText(error, "The chat settings could not be saved"));
    } finally {
      setSaving(false);
    }
  };

  const addCollection = useTemporaryRecordMutation<AddCollectionInput, Collection>(
    vectorApi.add,
    vectorApi.getAll,
    (input) => {
      const now = new Date();
      return { ...input, createdAt: now, updatedAt: now };
    },
    {
      onSuccess: async (created) => {
        if (exists) {
          const selection = [...selectionNow.current.filter((id) => id !== created.id), created.id];
          try {
            await update({ chatId, vectorId: selection });
          } catch (error) {
            console.error("[Setting] Adding the new collection to the chat failed:", error);
            toast.error(failureText(error, "The collection could not be added to the chat"));
          }
        }
        guard.release();
        void navigate(`/dc/vector/${created.id}`);
      },
      onError: (error) => {
        toast.error(error instanceof NoIdentifierError ? "Something went wrong" : "Failed to create folder");
      },
    },
  );
  const creating = addCollection.isPending;
  const onNewCollection = () => {
    if (creating) return;
    guard.confirm(() => {
      discard();
      addCollection.mutate(newCollectionInput(new Date()));
    });
  };

  const onDelete = () => {
    remove.mutate(chatId, {
      onSuccess: () => {
        setConfirmingDelete(false);
        void utils.invalidate(interactionApi.getAll);
        guard.release();
        void navigate("/inter");
      },
      onError: (error) => {
        console.error("[Setting] Deleting the chat failed:", error);
        toast.error(failureText(error, "The chat could not be deleted"));
      },
    });
  };

  const toggle = useCallback((id: string) => edit({ selection: toggleSelection(selectionNow.current, id) }), [edit]);

  if (vectors.isError) {
    return (
      <div className="p-6">
        <ErrorLine
          message={`Error loading vectors: ${failureText(vectors.error, READ_FAILED_TEXT)}`}
          onRetry={() => void vectors.refetch()}
        />
      </div>
    );
  }

  const shown = filterCollections(vectors.data ?? [], search);
  const chatName = record?.name || form.name || NEW_CHAT_NAME;

  return (
    <div data-slot="chat-setting" className="flex h-svh w-full flex-col">
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 px-3">
        <SidebarTrigger />
        <h1 className="text-sm font-medium text-gray-900">Chat settings</h1>
        <SaveButton
          className="ml-auto"
          text="Save"
          saving={saving}
          success={saved}
          disabled={saved}
          onClick={() => void onSave()}
        />
      </header>
      <div className="flex-1 overflow-y-auto px-6 md:px-10">
        <Link
          to={`/inter/chat/${chatId}`}
          aria-label="Back to the chat"
          className="mt-6 inline-flex size-8 items-center justify-center rounded-md hover:bg-gray-100"
        >
          <ArrowLeftIcon className="size-5" />
        </Link>

        <Section title={<h2 className="text-lg font-semibold">General</h2>} subtitle="Manage your style preference">
          <label htmlFor={`${ids}-name`} className="text-sm font-medium">
            Name
          </label>
          <div className="flex max-w-md items-center gap-2">
            <input
              id={`${ids}-name`}
              value={form.name}
              onChange={(event) => edit({ name: event.target.value })}
              className="h-9 flex-1 rounded-md border border-gray-200 px-3 text-sm outline-none focus:border-gray-400"
            />
            <Button
              variant="outline"
              size="icon"
              aria-label="Reset the name to New Chat"
              title="New Chat"
              disabled={!exists}
              onClick={() => edit({ name: NEW_CHAT_NAME })}
            >
              <WandSparklesIcon />
            </Button>
          </div>
          <p className="text-xs text-gray-500">
            This is your public display name. It can be your real name or a pseudonym. You can only change this once
            every 30 days.
          </p>
        </Section>

        <Section
          title={
            <div className="flex items-start gap-2">
              <h2 className="text-lg font-semibold">Vector</h2>
              <span className="flex flex-col items-center leading-none text-gray-500" aria-hidden>
                <NetworkIcon className="size-4" />
                <span className="text-[10px]">db</span>
              </span>
            </div>
          }
          subtitle="Select vector db and give context to chat"
        >
          <label htmlFor={`${ids}-search`} className="text-sm font-medium">
            Vector
          </label>
          <div className="flex max-w-xl flex-wrap items-center gap-2">
            <div className="relative min-w-48 flex-1">
              <SearchIcon className="absolute top-1/2 left-3 size-4 -translate-y-1/2 text-gray-400" aria-hidden />
              <input
                id={`${ids}-search`}
                type="search"
                placeholder="Cerca .."
                value={search}
                onChange={(event) => setSearch(event.target.value)}
                className="h-9 w-full rounded-md border border-gray-200 pr-3 pl-9 text-sm outline-none focus:border-gray-400"
              />
            </div>
            <Button
              className="bg-black text-white hover:bg-gray-800"
              disabled={creating}
              aria-busy={creating || undefined}
              onClick={onNewCollection}
            >
              {creating ? <Loader2Icon className="animate-spin" aria-hidden /> : <PlusIcon aria-hidden />}
              New vector db
            </Button>
          </div>
          <div
            role="group"
            aria-label="Collections"
            className="grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3"
            aria-busy={vectors.isPending || undefined}
          >
            <StandardCard marked={form.selection.length === 0} onPress={() => edit({ selection: [] })} />
            {shown.map((collection) => (
              <CollectionCard
                key={collection.id}
                collection={collection}
                marked={form.selection.includes(collection.id)}
                onPress={() => toggle(collection.id)}
              />
            ))}
          </div>
          <p className="text-xs text-gray-500">Select Vector Db</p>
        </Section>

        <Section
          title={<h2 className="text-lg font-semibold">Personality</h2>}
          subtitle="Configure how the assistant should behave"
        >
          <label htmlFor={`${ids}-personality`} className="text-sm font-medium">
            Assistant Personality
          </label>
          <textarea
            id={`${ids}-personality`}
            value={form.personality}
            placeholder={PERSONALITY_PLACEHOLDER}
            onChange={(event) => edit({ personality: event.target.value })}
            className="min-h-[100px] max-w-2xl rounded-md border border-gray-200 px-3 py-2 text-sm outline-none focus:border-gray-400"
          />
          <p className="text-xs text-gray-500">
            This personality will be added to the system prompt to customize the assistant&apos;s behavior.
          </p>
        </Section>

        <div className="py-8">
          <DeleteButton
            title="Delete"
            subtitle="Delete this chat permanently"
            text="DELETE"
            deleting={remove.isPending}
            onClick={() => setConfirmingDelete(true)}
          />
        </div>
      </div>

      <Dialog open={confirmingDelete} onOpenChange={(open) => !remove.isPending && setConfirmingDelete(open)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Delete this chat?</DialogTitle>
            <DialogDescription>
              &ldquo;{chatName}&rdquo; and all its messages will be deleted permanently. This cannot be undone.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" disabled={remove.isPending} onClick={() => setConfirmingDelete(false)}>
              Cancel
            </Button>
            <Button variant="destructive" disabled={remove.isPending} onClick={onDelete}>
              {remove.isPending && <Loader2Icon className="animate-spin" aria-hidden />}
              Delete chat
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={guard.asking} onOpenChange={(open) => !open && guard.stay()}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>Discard unsaved changes?</DialogTitle>
            <DialogDescription>
              The changes to the settings of &ldquo;{chatName}&rdquo; have not been saved. Leaving now drops them.
            </DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={guard.stay}>
              Stay
            </Button>
            <Button variant="destructive" onClick={guard.leave}>
              Discard changes
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  );
}
