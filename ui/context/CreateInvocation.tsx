// "/dc/documentemplate/:templateId/create": start a new generation of a template ("Blank") or open
// an earlier snapshot of it.
import { Loader2, Plus, Search } from "lucide-react";
import { useMemo, useState } from "react";
import { Link, useParams } from "react-router";
import { Avatar, AvatarFallback, AvatarImage } from "@/components/avatar";
import { SidebarTrigger } from "@/components/sidebar";
import { cn } from "@/components/utils";
import { useAuthUserGetUsers } from "@/core/api/procedures/auth-user";
import { useChatBson } from "@/core/api/procedures/chat";
import { useDocTemplateInvocationGetInvocations } from "@/core/api/procedures/doc-template-invocation";
import type { Invocation, UserSummary } from "@/core/api/procedures/records";
import { generationPath, initials, shownSnapshots } from "./generation/snapshots";

export function CreateInvocation() {
  const { templateId } = useParams();
  if (!templateId) return null;
  return <SnapshotPicker key={templateId} templateId={templateId} />;
}

function SnapshotPicker({ templateId }: { templateId: string }) {
  const [search, setSearch] = useState("");
  const snapshots = useDocTemplateInvocationGetInvocations(templateId);
  // A fresh id on every visit: a page left without generating must not hand its id on.
  const fresh = useChatBson(`generation:${templateId}`, { gcTime: 0, staleTime: 0 });

  const list = useMemo(() => snapshots.data ?? [], [snapshots.data]);
  const authorIds = useMemo(() => [...new Set(list.map((s) => s.userId).filter((id): id is string => !!id))], [list]);
  const authors = useAuthUserGetUsers(authorIds, { enabled: authorIds.length > 0 });
  const byId = useMemo(() => new Map((authors.data ?? []).map((user) => [user.id, user])), [authors.data]);
  const shown = useMemo(() => shownSnapshots(list, search), [list, search]);
  const loading = snapshots.isLoading;

  return (
    <div data-slot="create-invocation" className="relative flex h-svh w-full flex-col">
      <header className="flex h-[60px] shrink-0 items-center gap-3 border-b border-gray-100 bg-white px-3">
        <SidebarTrigger />
        <h1 className="truncate text-sm font-medium text-gray-900">...</h1>
      </header>
      <div className="flex justify-center px-4" style={{ paddingTop: "calc(17vh - 60px)" }}>
        <div
          data-slot="snapshot-column"
          aria-busy={loading}
          inert={loading}
          className={cn(
            "flex max-h-[50vh] w-full flex-col gap-2 overflow-y-auto md:w-[60%]",
            loading && "pointer-events-none",
          )}
        >
          <label className="relative block shrink-0">
            <Search
              aria-hidden
              className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-gray-400"
            />
            <input
              type="search"
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              placeholder="Cerca o seleziona un snapShot"
              aria-label="Cerca o seleziona un snapShot"
              className="h-11 w-full rounded-xl border border-gray-200 bg-white pr-9 pl-9 text-sm outline-none focus-visible:border-purple-400 focus-visible:ring-2 focus-visible:ring-purple-200"
            />
            {loading && (
              <Loader2
                aria-label="Caricamento"
                className="absolute top-1/2 right-3 size-4 -translate-y-1/2 animate-spin text-gray-400"
              />
            )}
          </label>

          {fresh.data && (
            <Link
              to={generationPath(templateId, fresh.data)}
              data-slot="snapshot-blank"
              className="flex items-center gap-3 rounded-xl border border-dashed border-gray-300 bg-white px-4 py-3 hover:border-purple-400 hover:bg-purple-50"
            >
              <span className="flex size-9 items-center justify-center rounded-lg bg-purple-100 text-purple-600">
                <Plus aria-hidden className="size-5" />
              </span>
              <span>
                <span className="block text-sm font-medium text-gray-900">Blank</span>
                <span className="block text-xs text-gray-500">Crea una nuovo shapshot</span>
              </span>
            </Link>
          )}

          {snapshots.isError && (
            <p role="alert" data-slot="snapshot-error" className="px-1 py-2 text-sm text-red-600">
              Impossibile caricare gli snapshot{snapshots.error?.message ? `: ${snapshots.error.message}` : ""}
            </p>
          )}

          {shown.map((snapshot) => (
            <SnapshotRow
              key={snapshot.id}
              templateId={templateId}
              snapshot={snapshot}
              author={snapshot.userId ? byId.get(snapshot.userId) : undefined}
            />
          ))}
        </div>
      </div>
    </div>
  );
}

function SnapshotRow({
  templateId,
  snapshot,
  author,
}: {
  templateId: string;
  snapshot: Invocation;
  author: UserSummary | undefined;
}) {
  const name = author?.name ?? "";
  return (
    <Link
      to={generationPath(templateId, snapshot.id)}
      data-slot="snapshot-row"
      className="flex items-center justify-between gap-3 rounded-xl border border-gray-200 bg-white px-4 py-3 hover:border-purple-300 hover:shadow-sm"
    >
      <span className="min-w-0 truncate text-sm text-gray-900">{snapshot.name || "SnapShot no name"}</span>
      <Avatar className="size-7" title={name || undefined}>
        {author?.image && <AvatarImage src={author.image} alt="Immagine profilo" />}
        <AvatarFallback delayMs={600} className="text-[10px] font-medium text-gray-700">
          {initials(name)}
        </AvatarFallback>
      </Avatar>
    </Link>
  );
}

export default CreateInvocation;
