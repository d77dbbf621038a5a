// The chat's header: the sidebar toggle, a new chat, the title with its rename field, and the
// menu that leads to the chat's settings.

import { EllipsisVerticalIcon, PencilIcon, PlusIcon, SettingsIcon } from "lucide-react";
import { memo, useState, type KeyboardEvent } from "react";
import { Link } from "react-router";
import { Button } from "@/components/button";
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/components/dropdown-menu";
import { SidebarTrigger } from "@/components/sidebar";
import { useStartNewChat } from "@/core/shell/shellData";

export interface ChatHeaderProps {
  chatId: string;
  title: string;
  /** Renames the chat; a rejection leaves the field open with its text. */
  onRename: (name: string) => Promise<void>;
}

function ChatHeaderView({ chatId, title, onRename }: ChatHeaderProps) {
  const startNewChat = useStartNewChat();
  const [editing, setEditing] = useState(false);
  const [draft, setDraft] = useState(title);
  const [saving, setSaving] = useState(false);

  const open = () => {
    setDraft(title);
    setEditing(true);
  };
  const cancel = () => {
    setEditing(false);
    setDraft(title);
  };
  const save = async () => {
    setSaving(true);
    try {
      await onRename(draft);
      setEditing(false);
    } catch (error) {
      console.error("Renaming the chat failed:", error);
    } finally {
      setSaving(false);
    }
  };
  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "Enter" && !event.nativeEvent.isComposing) {
      event.preventDefault();
      void save();
    } else if (event.key === "Escape") {
      event.preventDefault();
      cancel();
    }
  };

  return (
    <header
      data-slot="chat-header"
      className="flex h-[60px] shrink-0 items-center gap-2 border-b border-gray-100 bg-white px-3"
    >
      <SidebarTrigger />
      <Button
        variant="ghost"
        size="icon"
        className="size-8"
        aria-label="Nuova chat"
        title="Nuova chat"
        onClick={() => void startNewChat()}
      >
        <PlusIcon />
      </Button>
      {editing ? (
        <div className="flex min-w-0 flex-1 items-center gap-1">
          <input
            // The field takes the focus as it opens, as the title turns into it.
            // eslint-disable-next-line jsx-a11y/no-autofocus
            autoFocus
            aria-label="Nome della chat"
            className="h-8 min-w-0 max-w-md flex-1 rounded-md border border-gray-300 px-2 text-sm outline-none focus:border-gray-500 disabled:opacity-60"
            value={draft}
            disabled={saving}
            onChange={(event) => setDraft(event.target.value)}
            onKeyDown={onKeyDown}
          />
          <Button
            variant="ghost"
            size="icon"
            className="size-8"
            aria-label="Salva nome"
            disabled={saving}
            onClick={() => void save()}
          >
            <span aria-hidden>✓</span>
          </Button>
          <Button
            variant="ghost"
            size="icon"
            className="size-8"
            aria-label="Annulla"
            disabled={saving}
            onClick={cancel}
          >
            <span aria-hidden>×</span>
          </Button>
        </div>
      ) : (
        <div className="flex min-w-0 items-center gap-1">
          <h1 key={saving ? "saving" : title} className="chat-fade-in truncate text-sm font-medium text-gray-900">
            {saving ? "Loading..." : title}
          </h1>
          <Button
            variant="ghost"
            size="icon"
            className="size-8 text-gray-500"
            aria-label="Rinomina chat"
            title="Rinomina chat"
            onClick={open}
          >
            <PencilIcon />
          </Button>
        </div>
      )}
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <Button
            variant="ghost"
            size="icon"
            className="ml-auto size-8 text-gray-500"
            aria-label="Menu della chat"
            title="Menu della chat"
          >
            <EllipsisVerticalIcon />
          </Button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="end">
          <DropdownMenuItem asChild>
            <Link to={`/inter/chat/${chatId}/settings`}>
              <SettingsIcon />
              Impostazioni chat
            </Link>
          </DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
    </header>
  );
}

/** Not rebuilt by the updates of a streaming reply. */
export const ChatHeader = memo(ChatHeaderView);
