import { useCallback, useEffect, useRef, useState } from "react";
import { Link, useLocation, useNavigate } from "react-router";
import { FileTextIcon, LoaderCircleIcon, MessageSquareIcon, MoreHorizontalIcon, Trash2Icon } from "lucide-react";
import { SidebarMenu, SidebarMenuAction, SidebarMenuButton, SidebarMenuItem, useSidebar } from "@/components/sidebar";
import { SCROLLING_NAME_LENGTH, type RecentEntry } from "@/core/shell/recent";
import { useDeleteRecent, usePrefetchChat } from "@/core/shell/shellData";
import { ShellMenu } from "@/core/shell/ShellMenu";
import { toast } from "@/core/shell/toast";

type NavMotion = typeof import("@/core/shell/nav-motion");

// The list's animations start loading with the shell and are in place long before the recent
// entries arrive from the box; until then (or if they cannot load) the rows are plain list items.
// The list never animates on its first render either way.
let navMotion: NavMotion | null = null;
const navMotionLoading: Promise<NavMotion | null> = import("@/core/shell/nav-motion").then(
  (module) => (navMotion = module),
  () => null,
);

function useNavMotion(): NavMotion | null {
  const [loaded, setLoaded] = useState(navMotion);
  useEffect(() => {
    if (loaded) return;
    let current = true;
    void navMotionLoading.then((module) => {
      if (current && module) setLoaded(module);
    });
    return () => {
      current = false;
    };
  }, [loaded]);
  return loaded;
}

/** How long "Annulla" can still stop a deletion before it is sent to the box. */
export const DELETE_UNDO_MS = 5000;

/** A name too long for the row scrolls sideways, written twice in a row so the loop is seamless. */
function EntryName({ name }: { name: string }) {
  if (name.length <= SCROLLING_NAME_LENGTH) return <span className="truncate">{name}</span>;
  return (
    <span
      className="relative min-w-0 flex-1 overflow-hidden [mask-image:linear-gradient(to_right,transparent,black_6px,black_calc(100%-12px),transparent)]"
      title={name}
    >
      <span className="flex w-max animate-marquee group-hover/menu-item:[animation-play-state:paused]">
        <span className="pr-8">{name}</span>
        <span className="pr-8" aria-hidden>
          {name}
        </span>
      </span>
    </span>
  );
}

/** The recent chats and documents, with deletion, and the way to all interactions. */
export function NavProjects({ projects }: { projects: RecentEntry[] }) {
  const { pathname } = useLocation();
  const navigate = useNavigate();
  const { isMobile } = useSidebar();
  const prefetchChat = usePrefetchChat();
  const animation = useNavMotion();
  const deleteRecent = useDeleteRecent();
  const [deleting, setDeleting] = useState<ReadonlySet<string>>(() => new Set());
  const [pending, setPending] = useState(false);
  // The state above renders the spinners; this guards against a second start in the same turn.
  const pendingRef = useRef(false);
  // Read when the deletion is sent, after the wait: the user may have moved on meanwhile.
  const pathRef = useRef(pathname);
  pathRef.current = pathname;
  const waiting = useRef<{ entry: RecentEntry; timer: ReturnType<typeof setTimeout>; toastId: string } | null>(null);
  const deleteRef = useRef(deleteRecent);
  deleteRef.current = deleteRecent;

  const finish = useCallback((entry: RecentEntry, deleted: boolean) => {
    if (!deleted) {
      setDeleting((ids) => {
        const next = new Set(ids);
        next.delete(entry.id);
        return next;
      });
    }
    pendingRef.current = false;
    setPending(false);
  }, []);

  const send = useCallback(
    (entry: RecentEntry) => {
      waiting.current = null;
      // Leave the screen of the entry before it stops existing.
      if (pathRef.current.includes(entry.id)) void navigate("/");
      deleteRecent(entry).then(
        () => finish(entry, true),
        // The entry stays in the list; the failure is not reported.
        () => finish(entry, false),
      );
    },
    [deleteRecent, navigate, finish],
  );

  /** "Elimina": the deletion is sent after a few seconds in which "Annulla" can still stop it. */
  const startDelete = useCallback(
    (entry: RecentEntry) => {
      if (pendingRef.current) return;
      pendingRef.current = true;
      setPending(true);
      setDeleting((ids) => new Set(ids).add(entry.id));
      const toastId = `delete-recent-${entry.id}`;
      const timer = setTimeout(() => {
        toast.dismiss(toastId);
        send(entry);
      }, DELETE_UNDO_MS);
      waiting.current = { entry, timer, toastId };
      toast(`"${entry.name}" verrà eliminato`, {
        id: toastId,
        duration: DELETE_UNDO_MS,
        action: {
          label: "Annulla",
          onClick: () => {
            if (waiting.current?.timer !== timer) return;
            clearTimeout(timer);
            waiting.current = null;
            finish(entry, false);
          },
        },
      });
    },
    [send, finish],
  );

  // The shell going away during the wait does not take back the user's "Elimina": it is sent now.
  useEffect(
    () => () => {
      const left = waiting.current;
      if (!left) return;
      waiting.current = null;
      clearTimeout(left.timer);
      toast.dismiss(left.toastId);
      deleteRef.current(left.entry).catch(() => undefined);
    },
    [],
  );

  const rows = projects.map((entry) => {
    const busy = pending && deleting.has(entry.id);
    const Icon = entry.type === "chat" ? MessageSquareIcon : FileTextIcon;
    const row = {
      "data-slot": "sidebar-menu-item",
      "data-sidebar": "menu-item",
      "data-entry-id": entry.id,
      className: "group/menu-item relative",
      children: (
        <>
          <SidebarMenuButton asChild isActive={entry.url === pathname} tooltip={entry.name}>
            <Link to={entry.url} onMouseEnter={entry.type === "chat" ? () => prefetchChat(entry.id) : undefined}>
              <Icon />
              <EntryName name={entry.name} />
            </Link>
          </SidebarMenuButton>
          {/* Opening the menu changes nothing; only its "Elimina" starts a deletion. */}
          <ShellMenu
            trigger={
              <SidebarMenuAction showOnHover={!busy} aria-label={`Azioni per ${entry.name}`}>
                {busy ? <LoaderCircleIcon className="animate-spin" /> : <MoreHorizontalIcon />}
              </SidebarMenuAction>
            }
            className="w-40 rounded-lg"
            side={isMobile ? "bottom" : "right"}
            align={isMobile ? "end" : "start"}
            items={[
              { label: "Elimina", icon: <Trash2Icon />, variant: "destructive", onSelect: () => startDelete(entry) },
            ]}
          />
        </>
      ),
    };
    return animation ? (
      <animation.motion.li
        key={entry.id}
        layout
        initial={{ opacity: 0, x: -12 }}
        animate={{ opacity: 1, x: 0 }}
        exit={{ opacity: 0, x: -12 }}
        transition={{ duration: 0.2 }}
        {...row}
      />
    ) : (
      <li key={entry.id} {...row} />
    );
  });

  return (
    <SidebarMenu data-slot="nav-projects">
      {animation ? <animation.AnimatePresence initial={false}>{rows}</animation.AnimatePresence> : rows}
      <SidebarMenuItem>
        <SidebarMenuButton asChild className="text-sidebar-foreground/70" isActive={pathname === "/inter"}>
          <Link to="/inter">
            <MoreHorizontalIcon />
            <span>More</span>
          </Link>
        </SidebarMenuButton>
      </SidebarMenuItem>
    </SidebarMenu>
  );
}
