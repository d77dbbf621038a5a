// The hub's body: the banner with the search field and the create button, then the user's
// collections and document templates as cards, filtered by the search text.

import { useState, type ReactNode } from "react";
import { Link } from "react-router";
import { AnimatePresence, motion } from "motion/react";
import {
  FileTextIcon,
  FolderIcon,
  Loader2Icon,
  PlusIcon,
  SearchIcon,
  SearchXIcon,
  SparklesIcon,
  XIcon,
} from "lucide-react";
import { Button } from "@/components/button";
import { Skeleton } from "@/components/skeleton";
import { cn } from "@/components/utils";
import { isTemporaryId } from "@/core/api/cache-patterns";
import { useDocTemplateGetAll } from "@/core/api/procedures/doc-template";
import { useModelGetEditor } from "@/core/api/procedures/model";
import { useVectorGetAll } from "@/core/api/procedures/vector";
import { ErrorLine, failureText } from "@/core/errors";
import { useLanguage } from "@/core/i18n/useLanguage";
import { CreateMenu, createButtonLabel } from "./CreateMenu";
import { filterRecords, pictureAddress } from "./hub";
import { useHubCreation } from "./useHubCreation";

interface CardRecord {
  id: string;
  name?: string | null;
  desc?: string | null;
  image?: string | null;
  imageLink?: string | null;
}

const GRID = "grid grid-cols-1 gap-4 sm:grid-cols-2 lg:grid-cols-3 xl:grid-cols-4";

function Picture({ record, fallback }: { record: CardRecord; fallback: ReactNode }) {
  const [broken, setBroken] = useState<string | null>(null);
  const src = pictureAddress(record);
  if (src && broken !== src) {
    return <img src={src} alt="" onError={() => setBroken(src)} className="size-full object-cover" />;
  }
  return fallback;
}

function Card({ record, to, fallback }: { record: CardRecord; to: string; fallback: ReactNode }) {
  const provisional = isTemporaryId(record.id);
  const body = (
    <>
      <div className="flex size-12 shrink-0 items-center justify-center overflow-hidden rounded-xl bg-gray-100 text-gray-600">
        <Picture record={record} fallback={fallback} />
      </div>
      <div className="flex min-w-0 flex-col gap-1">
        <span className="truncate text-sm font-semibold text-gray-900">{record.name}</span>
        <span className="line-clamp-2 text-xs text-gray-500">{record.desc}</span>
      </div>
    </>
  );
  const frame = "flex h-full items-start gap-3 rounded-xl border border-gray-200 bg-white p-4 transition-colors";
  return (
    <motion.li layout initial={{ opacity: 0 }} animate={{ opacity: 1 }} exit={{ opacity: 0 }} data-slot="hub-card">
      {provisional ? (
        // Not on the box yet: nothing to open.
        <div aria-busy="true" className={cn(frame, "opacity-60")}>
          {body}
        </div>
      ) : (
        <Link to={to} className={cn(frame, "hover:border-gray-300 hover:shadow-sm")}>
          {body}
        </Link>
      )}
    </motion.li>
  );
}

function Section({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section aria-label={title} className="flex flex-col gap-4">
      <h2 className="text-base font-semibold text-gray-900">{title}</h2>
      <ul className={GRID}>
        <AnimatePresence initial={false} mode="popLayout">
          {children}
        </AnimatePresence>
      </ul>
    </section>
  );
}

function LoadingSections() {
  return (
    <div data-slot="hub-loading" aria-busy="true" className="flex flex-col gap-8">
      {Array.from({ length: 3 }, (_, section) => (
        <div key={section} className="flex flex-col gap-4">
          <Skeleton className="h-5 w-40" />
          <div className={GRID}>
            {Array.from({ length: 4 }, (_, card) => (
              <Skeleton key={card} className="h-20 rounded-xl" />
            ))}
          </div>
        </div>
      ))}
    </div>
  );
}

function Notice({
  icon,
  title,
  text,
  children,
}: {
  icon: ReactNode;
  title: string;
  text: string;
  children?: ReactNode;
}) {
  return (
    <div className="flex flex-col items-center gap-3 py-16 text-center">
      <span className="flex size-14 items-center justify-center rounded-full bg-gray-100 text-gray-500">{icon}</span>
      <p className="text-lg font-semibold text-gray-900">{title}</p>
      <p className="max-w-md text-sm text-gray-500">{text}</p>
      {children}
    </div>
  );
}

export function CreateContext() {
  const dictionary = useLanguage();
  const [search, setSearch] = useState("");
  const [menuOpen, setMenuOpen] = useState(false);
  const editor = useModelGetEditor();
  const vectors = useVectorGetAll();
  const templates = useDocTemplateGetAll();
  const creation = useHubCreation();
  const loading = editor.isLoading || vectors.isLoading || templates.isLoading;
  const creating = creation.vectorCreationLoading || creation.documentTemplateCreationLoading;

  const folders = filterRecords<CardRecord>(vectors.data ?? [], search);
  const documents = filterRecords<CardRecord>(templates.data ?? [], search);
  const bothEmpty = (vectors.data?.length ?? 0) === 0 && (templates.data?.length ?? 0) === 0;
  const loaded = vectors.data !== undefined && templates.data !== undefined;

  const failed = vectors.isError || templates.isError;

  let lists: ReactNode;
  if (loading) lists = <LoadingSections />;
  else if (!failed && search !== "" && folders.length === 0 && documents.length === 0)
    lists = (
      <Notice
        icon={<SearchXIcon aria-hidden />}
        title="No results found"
        text="Try adjusting your search terms or create a new item"
      />
    );
  else if (search === "" && loaded && bothEmpty)
    lists = (
      <Notice
        icon={<SparklesIcon aria-hidden />}
        title="Welcome to your workspace!"
        text="Get started by creating your first folder or document template."
      >
        <Button onClick={() => setMenuOpen(true)} disabled={creating}>
          <PlusIcon aria-hidden />
          Create your first item
        </Button>
      </Notice>
    );
  else
    lists = (
      <div className="flex flex-col gap-10">
        {vectors.isError && <ErrorLine message={failureText(vectors.error)} onRetry={() => void vectors.refetch()} />}
        {templates.isError && (
          <ErrorLine message={failureText(templates.error)} onRetry={() => void templates.refetch()} />
        )}
        {folders.length > 0 && (
          <Section title={`Folders (${folders.length})`}>
            {folders.map((c) => (
              <Card key={c.id} record={c} to={`/dc/vector/${c.id}`} fallback={<FolderIcon aria-hidden />} />
            ))}
          </Section>
        )}
        {documents.length > 0 && (
          <Section title={`${dictionary.dc.documents} (${documents.length})`}>
            {documents.map((t) => (
              <Card key={t.id} record={t} to={`/dc/documentemplate/${t.id}`} fallback={<FileTextIcon aria-hidden />} />
            ))}
          </Section>
        )}
      </div>
    );

  return (
    <div data-slot="create-context" className="flex min-h-0 flex-1 flex-col overflow-y-auto">
      <div className="relative flex h-48 shrink-0 items-center justify-center overflow-hidden px-6">
        <div
          aria-hidden
          data-slot="hub-banner"
          className={cn(
            "absolute inset-0 bg-[radial-gradient(circle_at_20%_30%,#c7d2fe_0,transparent_45%),radial-gradient(circle_at_80%_70%,#bae6fd_0,transparent_45%),linear-gradient(135deg,#eef2ff,#f0f9ff)] opacity-70",
            loading && "animate-pulse",
          )}
        />
        <div className="relative flex w-full max-w-2xl items-center gap-2 rounded-full border border-gray-200 bg-white/90 p-1.5 pl-4 shadow-sm">
          <SearchIcon className="size-4 shrink-0 text-gray-400" aria-hidden />
          <input
            type="search"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            placeholder="Search in Dynamic Context"
            aria-label="Search in Dynamic Context"
            className="min-w-0 flex-1 bg-transparent text-sm outline-none [&::-webkit-search-cancel-button]:hidden"
          />
          {search !== "" && (
            <button
              type="button"
              aria-label="Clear search"
              onClick={() => setSearch("")}
              className="rounded-full p-1 text-gray-400 hover:bg-gray-100 hover:text-gray-600"
            >
              <XIcon className="size-4" aria-hidden />
            </button>
          )}
          <CreateMenu {...creation} open={menuOpen} onOpenChange={setMenuOpen}>
            <Button className="rounded-full" disabled={creating} data-slot="create-button">
              {creating ? <Loader2Icon className="animate-spin" aria-hidden /> : <PlusIcon aria-hidden />}
              {createButtonLabel(creation.vectorCreationLoading, creation.documentTemplateCreationLoading)}
            </Button>
          </CreateMenu>
        </div>
      </div>
      <div className="px-6 py-8 md:px-10">{lists}</div>
    </div>
  );
}
