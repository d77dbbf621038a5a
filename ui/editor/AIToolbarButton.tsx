// The toolbar's "AI" button: the presets for the selection, and a free prompt in a dialog.

import type { Editor } from "@tiptap/react";
import { useEditorState } from "@tiptap/react";
import { SparklesIcon } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { Button } from "@/components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/dropdown-menu";
import { CUSTOM_PROMPT_LABEL, TOOLBAR_PRESETS } from "./ai-menu";

/** After a preset the button rests, so one click does not start two rewrites. */
export const AI_BUTTON_REST_MS = 3000;

export function CustomPromptDialog({
  open,
  onOpenChange,
  onGenerate,
}: {
  open: boolean;
  onOpenChange: (open: boolean) => void;
  onGenerate: (prompt: string) => void;
}) {
  const [text, setText] = useState("");
  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent className="sm:max-w-lg" onCloseAutoFocus={(event) => event.preventDefault()}>
        <DialogHeader>
          <DialogTitle>Genera con AI</DialogTitle>
          <DialogDescription>Descrivi cosa vuoi generare o come modificare il testo selezionato.</DialogDescription>
        </DialogHeader>
        <textarea
          aria-label="Prompt"
          placeholder="Es: Scrivi un paragrafo su..."
          value={text}
          onChange={(event) => setText(event.target.value)}
          className="min-h-28 w-full resize-y rounded-md border border-gray-200 p-3 text-sm outline-none focus:border-gray-400"
        />
        <DialogFooter>
          <Button variant="outline" onClick={() => onOpenChange(false)}>
            Annulla
          </Button>
          <Button
            disabled={text.trim() === ""}
            onClick={() => {
              onOpenChange(false);
              onGenerate(text);
              setText("");
            }}
          >
            Genera
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}

export function AIToolbarButton({ editor }: { editor: Editor }) {
  const hasSelection = useEditorState({ editor, selector: ({ editor: e }) => !e.state.selection.empty });
  const [resting, setResting] = useState(false);
  const [dialogOpen, setDialogOpen] = useState(false);
  const rest = useRef<ReturnType<typeof setTimeout>>(undefined);
  useEffect(() => () => clearTimeout(rest.current), []);

  const runPreset = (run: (e: Editor) => void) => {
    run(editor);
    setResting(true);
    clearTimeout(rest.current);
    rest.current = setTimeout(() => setResting(false), AI_BUTTON_REST_MS);
  };

  return (
    <>
      <DropdownMenu>
        <DropdownMenuTrigger asChild>
          <button
            type="button"
            title="AI"
            disabled={resting}
            className="inline-flex h-8 items-center gap-1 rounded-md px-2 text-sm font-medium text-violet-700 hover:bg-violet-50 disabled:opacity-40 [&_svg]:size-4"
          >
            <SparklesIcon />
            AI
          </button>
        </DropdownMenuTrigger>
        <DropdownMenuContent align="start" className="w-56" onCloseAutoFocus={(event) => event.preventDefault()}>
          {hasSelection &&
            TOOLBAR_PRESETS.map((entry, i) =>
              entry === "separator" ? (
                <DropdownMenuSeparator key={`s${i}`} />
              ) : (
                <DropdownMenuItem key={entry.label} onSelect={() => runPreset(entry.run)}>
                  {entry.label}
                </DropdownMenuItem>
              ),
            )}
          <DropdownMenuItem onSelect={() => setDialogOpen(true)}>{CUSTOM_PROMPT_LABEL}</DropdownMenuItem>
        </DropdownMenuContent>
      </DropdownMenu>
      <CustomPromptDialog
        open={dialogOpen}
        onOpenChange={setDialogOpen}
        onGenerate={(prompt) => void editor.chain().focus().generateContent(prompt).run()}
      />
    </>
  );
}
