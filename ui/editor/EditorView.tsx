// The editor page: one document of the box, saved back by itself as HTML.

import { SettingsIcon } from "lucide-react";
import { useCallback, useRef, useState } from "react";
import { useNavigate, useParams } from "react-router";
import { NoneFallback } from "@/components/NoneFallback";
import { SidebarTrigger } from "@/components/sidebar";
import { createAuthenticatedFetch } from "@/core/api/auth";
import { useEditorGet } from "@/core/api/procedures/editor";
import type { EditorDocument } from "@/core/api/procedures/records";
import { useBoxAddress } from "@/core/box/BoxAddressContext";
import { useDeepLink } from "@/core/session/DeepLinkProvider";
import { initialHtml } from "./content";
import { EditorSkeleton } from "./EditorSkeleton";
import { SaveStatusIndicator } from "./SaveStatusIndicator";
import { SimpleEditor } from "./SimpleEditor";
import { useDocumentAutosave } from "./useDocumentAutosave";

export const UNTITLED = "Documento senza titolo";

export interface EditorViewProps {
  /** The request function of the copilot; an authenticated fetch unless a test needs another. */
  send?: typeof fetch;
}

export function EditorView({ send }: EditorViewProps) {
  const { editorId } = useParams();
  const doc = useEditorGet(editorId);
  if (!editorId) return null;
  if (doc.isPending) return <EditorSkeleton />;
  if (!doc.data) {
    if (doc.isError)
      return (
        <div role="alert" className="flex h-svh w-full items-center justify-center p-6 text-sm text-red-600">
          Impossibile aprire il documento: {doc.error.message}
        </div>
      );
    return <NoneFallback type="Documento" />;
  }
  return <EditorPage key={editorId} doc={doc.data} send={send} />;
}

function EditorPage({ doc, send }: { doc: EditorDocument; send?: typeof fetch }) {
  const navigate = useNavigate();
  const { boxAddress } = useBoxAddress();
  const box = useRef(boxAddress);
  box.current = boxAddress;
  const { token } = useDeepLink();
  const signIn = useRef(token);
  signIn.current = token;
  // The copilot is the box's: its requests carry the authentication header of every box request.
  const authenticatedSend = useCallback<typeof fetch>(
    (input, init) => createAuthenticatedFetch(signIn.current)(input, init),
    [],
  );
  // Prepared once: later reads of the document do not replace what is being edited.
  const [initial] = useState(() => initialHtml(doc));
  const autosave = useDocumentAutosave(doc.id);

  return (
    <div
      data-slot="editor-page"
      data-save-status={autosave.state.status}
      className="relative flex h-svh w-full flex-col"
    >
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 bg-white px-3">
        <SidebarTrigger />
        <h1 className="min-w-0 truncate text-sm font-medium text-gray-900">{doc.name || UNTITLED}</h1>
        <SaveStatusIndicator
          status={autosave.state.status}
          lastSavedAt={autosave.state.lastSavedAt}
          error={autosave.state.error}
          onManualSave={autosave.retry}
        />
        <button
          type="button"
          onClick={() => void navigate(`/inter/editor/${doc.id}/settings`)}
          className="ml-auto inline-flex h-8 items-center gap-1.5 rounded-md border border-gray-200 px-3 text-sm text-gray-700 hover:bg-gray-50"
        >
          <SettingsIcon className="size-4" />
          Impostazioni
        </button>
      </header>
      <SimpleEditor
        initialContent={initial}
        onContentChange={autosave.change}
        getBoxAddress={() => box.current}
        send={send ?? authenticatedSend}
      />
    </div>
  );
}

export default EditorView;
