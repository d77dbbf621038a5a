// The user's chats and editor documents: search by name, favourites first, a heart on each card.
// The grid is virtualised by rows so that thousands of entries stay quick to filter and draw.
import { useVirtualizer } from "@tanstack/react-virtual";
import { BookOpen, Heart, Loader2, MessageCircle, Search, Star } from "lucide-react";
import {
  createRef,
  memo,
  PureComponent,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useRef,
  useState,
  type KeyboardEvent,
} from "react";
import { Link } from "react-router";
import { cn } from "@/components/utils";
import { useInteractionGetAll } from "@/core/api/procedures/interaction";
import { ErrorLine } from "@/core/errors";
import type { Interaction } from "@/core/api/procedures/records";
import { interactionPath, isChat, splitSections } from "./interactions";
import { useFollowInteractionSources, useHearts } from "./useHearts";

type Row =
  | { kind: "header"; section: "favourites" | "others"; count: number }
  | { kind: "cards"; section: "favourites" | "others"; entries: Interaction[]; first: number };

// Fixed row heights: nothing is measured while the list changes under the search.
const HEADER_HEIGHT = 48;
const CARD_ROW_HEIGHT = 104;

/** One to four columns, by the list's width. */
export function columnsFor(width: number): number {
  if (width >= 1200) return 4;
  if (width >= 900) return 3;
  if (width >= 600) return 2;
  return 1;
}

function buildRows(favourites: Interaction[], others: Interaction[], columns: number): Row[] {
  const rows: Row[] = [];
  let first = 0;
  for (const [section, entries] of [
    ["favourites", favourites],
    ["others", others],
  ] as const) {
    if (entries.length === 0) continue;
    rows.push({ kind: "header", section, count: entries.length });
    for (let i = 0; i < entries.length; i += columns) {
      rows.push({ kind: "cards", section, entries: entries.slice(i, i + columns), first: first + i });
    }
    first += entries.length;
  }
  return rows;
}

function useWidth(ref: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(1024);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    if (element.clientWidth > 0) setWidth(element.clientWidth);
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(([item]) => {
      if (item && item.contentRect.width > 0) setWidth(item.contentRect.width);
    });
    observer.observe(element);
    return () => observer.disconnect();
  }, [ref]);
  return width;
}

function isTyping(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  return target.isContentEditable || ["INPUT", "TEXTAREA", "SELECT"].includes(target.tagName);
}

export function InteractionLIst() {
  const [search, setSearch] = useState("");
  const list = useInteractionGetAll({ refetchOnMount: "always" });
  useFollowInteractionSources();
  const hearts = useHearts();

  const scrollRef = useRef<HTMLDivElement>(null);
  const gridRef = useRef<HTMLDivElement>(null);
  const searchRef = useRef<HTMLInputElement>(null);
  const columns = columnsFor(useWidth(gridRef));

  // The heart's pressed value decides the section, also while the box has not answered yet. An
  // entry whose value is unchanged stays the same object, so its card is not drawn again.
  const entries = useMemo(
    () =>
      (list.data ?? []).map((entry) => {
        const loved = hearts.loved(entry);
        return entry.loved === loved ? entry : { ...entry, loved };
      }),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- hearts.loved reads its own pending presses
    [list.data, hearts.loved, hearts.version],
  );
  // The grid follows the field in the same render: filtering 10,000 entries and drawing the
  // visible cards takes a few milliseconds, less than the extra frame a deferred grid would cost.
  const { favourites, others } = useMemo(() => splitSections(entries, search), [entries, search]);
  const shown = useMemo(() => [...favourites, ...others], [favourites, others]);
  const rows = useMemo(() => buildRows(favourites, others, columns), [favourites, others, columns]);

  const estimateSize = useCallback(
    (i: number) => (rows[i]?.kind === "header" ? HEADER_HEIGHT : CARD_ROW_HEIGHT),
    [rows],
  );
  const getItemKey = useCallback(
    (i: number) => {
      const row = rows[i];
      return row?.kind === "header" ? `h-${row.section}` : `r-${row?.section}-${row?.first}`;
    },
    [rows],
  );
  const virtualizer = useVirtualizer({
    count: rows.length,
    getScrollElement: () => scrollRef.current,
    estimateSize,
    getItemKey,
    scrollMargin: gridRef.current?.offsetTop ?? 0,
    overscan: 1,
    initialRect: { width: 1024, height: 800 },
  });

  // "/" anywhere on the page goes to the search field.
  useEffect(() => {
    const onKey = (event: globalThis.KeyboardEvent) => {
      if (event.key !== "/" || event.ctrlKey || event.metaKey || event.altKey || isTyping(event.target)) return;
      event.preventDefault();
      searchRef.current?.focus();
    };
    document.addEventListener("keydown", onKey);
    return () => document.removeEventListener("keydown", onKey);
  }, []);

  const rowOf = useCallback(
    (index: number) =>
      rows.findIndex((r) => r.kind === "cards" && index >= r.first && index < r.first + r.entries.length),
    [rows],
  );

  const focusCard = useCallback(
    (index: number) => {
      const row = rowOf(index);
      if (row < 0) return;
      virtualizer.scrollToIndex(row, { align: "auto" });
      let tries = 0;
      const attempt = () => {
        const card = gridRef.current?.querySelector<HTMLElement>(`[data-card-index="${index}"]`);
        if (card) card.focus();
        else if (tries++ < 10) requestAnimationFrame(attempt);
      };
      attempt();
    },
    [rowOf, virtualizer],
  );

  const onGridKey = (event: KeyboardEvent<HTMLDivElement>) => {
    const current = Number((event.target as HTMLElement).dataset?.cardIndex);
    if (!Number.isInteger(current)) return;
    const step = { ArrowRight: 1, ArrowLeft: -1, ArrowDown: columns, ArrowUp: -columns }[event.key];
    if (step === undefined) return;
    event.preventDefault();
    const next = Math.min(shown.length - 1, Math.max(0, current + step));
    if (next !== current) focusCard(next);
  };

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowDown" && shown.length > 0) {
      event.preventDefault();
      focusCard(0);
    }
  };

  const finished = !list.isLoading;
  const nothing = finished && !list.isError && shown.length === 0;
  const items = virtualizer.getVirtualItems();

  return (
    <div ref={scrollRef} data-slot="interaction-list" className="min-h-0 flex-1 overflow-y-auto">
      <div className="flex h-[200px] items-center justify-center bg-gradient-to-b from-purple-50 to-white px-4">
        <label className="relative w-full max-w-xl">
          <Search
            aria-hidden
            className="pointer-events-none absolute top-1/2 left-3 size-4 -translate-y-1/2 text-gray-400"
          />
          <input
            ref={searchRef}
            type="search"
            value={search}
            onChange={(event) => setSearch(event.target.value)}
            onKeyDown={onSearchKey}
            placeholder="Cerca nelle mie interazioni"
            aria-label="Cerca nelle mie interazioni"
            className="h-11 w-full rounded-xl border border-gray-200 bg-white pr-3 pl-9 text-sm shadow-sm outline-none focus-visible:border-purple-400 focus-visible:ring-2 focus-visible:ring-purple-200"
          />
        </label>
      </div>

      {/* Arrow keys reach here from the focused card links (delegation, not a control of its own). */}
      {/* eslint-disable-next-line jsx-a11y/no-noninteractive-element-interactions */}
      <div ref={gridRef} role="group" aria-label="Interazioni" className="px-4 pb-8 md:px-8" onKeyDown={onGridKey}>
        {list.isLoading && (
          <div className="flex justify-center py-10 text-gray-400">
            <Loader2 aria-label="Caricamento" className="size-5 animate-spin" />
          </div>
        )}
        {list.isError && !list.data && (
          <ErrorLine
            className="my-10"
            message={`Impossibile caricare le interazioni${list.error?.message ? `: ${list.error.message}` : ""}`}
            onRetry={() => void list.refetch()}
          />
        )}
        {nothing && <EmptyState search={search} />}
        {shown.length > 0 && (
          <div className="relative w-full" style={{ height: virtualizer.getTotalSize() }}>
            {items.map((item) => {
              const row = rows[item.index];
              if (!row) return null;
              return (
                <div
                  key={item.key}
                  data-index={item.index}
                  className="absolute top-0 left-0 w-full"
                  style={{ transform: `translateY(${item.start - virtualizer.options.scrollMargin}px)` }}
                >
                  {row.kind === "header" ? (
                    <SectionHeader section={row.section} count={row.count} />
                  ) : (
                    <CardRow row={row} columns={columns} onHeart={hearts.press} />
                  )}
                </div>
              );
            })}
          </div>
        )}
      </div>
    </div>
  );
}

function SectionHeader({ section, count }: { section: "favourites" | "others"; count: number }) {
  return (
    <h2
      data-slot="interaction-section"
      data-section={section}
      className="flex h-[48px] items-end gap-2 pb-3 text-sm font-semibold text-gray-800"
    >
      {section === "favourites" && <Star aria-hidden className="size-4 fill-amber-400 text-amber-400" />}
      {section === "favourites" ? "I miei preferiti" : "Le mie interazioni"}
      <span className="font-normal text-gray-500">({count})</span>
    </h2>
  );
}

type CardRowProps = {
  row: Extract<Row, { kind: "cards" }>;
  columns: number;
  onHeart: (entry: Interaction) => void;
};

const CARD_IN: Keyframe[] = [{ opacity: 0, transform: "scale(0.95)" }, {}];
const CARD_OUT: Keyframe[] = [{}, { opacity: 0, transform: "scale(0.95)" }];
const CARD_FADE: KeyframeAnimationOptions = { duration: 180, easing: "ease-out" };

/** A picture of a card leaving a row, and the column it stood in. */
interface Ghost {
  node: HTMLElement;
  column: number;
}

/** What a row keeps from just before it changes. */
interface RowSnapshot {
  /** Whether entries arriving and leaving fade. */
  animate: boolean;
  ghosts: Ghost[];
  /** The entry whose card had the focus and left its place, and whether its heart had it. */
  focused: { entry: string; heart: boolean } | null;
}

/**
 * Moves the focus to `focused.entry`'s card (its heart if the heart had it) once it is on the page,
 * trying again for a few frames, unless the focus has gone elsewhere meanwhile.
 */
function followFocus(focused: { entry: string; heart: boolean }, left: Element | null, tries: number): void {
  const card = [...document.querySelectorAll<HTMLElement>("[data-entry]")].find(
    (c) => c.dataset.entry === focused.entry,
  );
  const target = card?.querySelector<HTMLElement>(
    focused.heart ? '[data-slot="interaction-heart"]' : '[data-slot="interaction-card"]',
  );
  if (target) return target.focus();
  if (tries === 0) return;
  requestAnimationFrame(() => {
    const now = document.activeElement;
    if (now === left || now === document.body || now === null) followFocus(focused, left, tries - 1);
  });
}

const reducedMotion = typeof matchMedia === "function" ? matchMedia("(prefers-reduced-motion: reduce)") : null;

function prefersReducedMotion(): boolean {
  return reducedMotion?.matches ?? false;
}

/**
 * Lays the copy of a leaving card over its old place and fades it out. The copy shares its cell of
 * the row's grid with the card now there, so placing it reads no layout; a copy still fading out
 * in that cell from an earlier change goes at once (the new one covers it). The copy takes the
 * pointer while it fades, so that a second quick press lands on nothing rather than on the card
 * now under it; nothing in it can be focused, pressed or followed, and it is hidden from assistive
 * technology and from the queries for real cards.
 */
function fadeOut(grid: HTMLElement, { node, column }: Ghost): void {
  for (const earlier of grid.querySelectorAll<HTMLElement>(':scope > [data-slot="interaction-ghost"]'))
    if (earlier.dataset.column === String(column)) earlier.remove();
  node.inert = true;
  delete node.dataset.entry;
  for (const part of node.querySelectorAll("[data-slot], [data-card-index]")) {
    part.removeAttribute("data-slot");
    part.removeAttribute("data-card-index");
  }
  // The copy is inert, so the pointer finds the cover it lies in.
  const cover = document.createElement("div");
  cover.setAttribute("aria-hidden", "true");
  cover.dataset.slot = "interaction-ghost";
  cover.dataset.column = String(column);
  Object.assign(cover.style, { position: "relative", gridArea: `1 / ${column}` });
  cover.appendChild(node);
  grid.appendChild(cover);
  const fade = cover.animate?.(CARD_OUT, { ...CARD_FADE, fill: "forwards" });
  if (!fade) return cover.remove();
  const remove = () => cover.remove();
  fade.finished.then(remove, remove);
}

/**
 * A row of cards, keyed by their place: a new search fills the same elements with other entries
 * instead of replacing every card on screen.
 *
 * In a favourites row that stays on screen, an entry that arrives fades in and one that leaves
 * fades out. The leaving card is a copy of its element taken just before the row changes, laid
 * over its old place while the browser fades it (Web Animations: nothing for the page's thread to
 * do meanwhile). A row that first shows, or comes into view, appears at once.
 *
 * A card that held the focus and now shows another entry, or is gone, hands the focus on to its
 * entry's card wherever that is now, so a heart pressed from the keyboard keeps the focus.
 */
class CardRow extends PureComponent<CardRowProps> {
  private grid = createRef<HTMLDivElement>();

  override getSnapshotBeforeUpdate(before: CardRowProps): RowSnapshot | null {
    const grid = this.grid.current;
    if (!grid) return null;
    const now = this.props.row.entries;
    const cards = cardsOf(grid);
    const animate =
      isFavouriteRow(before) &&
      isFavouriteRow(this.props) &&
      before.columns === this.props.columns &&
      !prefersReducedMotion();
    const ghosts: Ghost[] = [];
    let focused: RowSnapshot["focused"] = null;
    before.row.entries.forEach((entry, i) => {
      const card = cards[i];
      if (now[i]?.id === entry.id || !card) return;
      const active = document.activeElement;
      if (active && card.contains(active))
        focused = { entry: entry.id, heart: active.matches('[data-slot="interaction-heart"]') };
      if (!animate) return;
      ghosts.push({ node: card.cloneNode(true) as HTMLElement, column: i + 1 });
    });
    return { animate, ghosts, focused };
  }

  override componentDidUpdate(before: CardRowProps, _state: unknown, snapshot: RowSnapshot | null): void {
    const grid = this.grid.current;
    if (!grid || !snapshot) return;
    for (const ghost of snapshot.ghosts) fadeOut(grid, ghost);
    if (snapshot.animate) {
      const cards = cardsOf(grid);
      this.props.row.entries.forEach((entry, i) => {
        if (before.row.entries[i]?.id !== entry.id) cards[i]?.animate?.(CARD_IN, CARD_FADE);
      });
    }
    // Focus follows the entry that left its place, to where it is now (another row may show it,
    // drawn in this render or in one of the next few frames).
    if (snapshot.focused) followFocus(snapshot.focused, document.activeElement, 10);
  }

  // A row leaving the page (its section emptied) with the focus in it: the focus follows its entry.
  override componentWillUnmount(): void {
    const active = document.activeElement;
    const card = active && this.grid.current?.contains(active) ? active.closest<HTMLElement>("[data-entry]") : null;
    if (!card?.dataset.entry) return;
    const focused = { entry: card.dataset.entry, heart: active!.matches('[data-slot="interaction-heart"]') };
    requestAnimationFrame(() => followFocus(focused, active, 10));
  }

  override render() {
    const { row, columns, onHeart } = this.props;
    const favourites = row.section === "favourites";
    return (
      <div
        ref={this.grid}
        data-section={row.section}
        className="relative grid h-[104px] gap-4 pb-4"
        style={{ gridTemplateColumns: `repeat(${columns}, minmax(0, 1fr))` }}
      >
        {row.entries.map((entry, i) => (
          <InteractionCard
            key={i}
            entry={entry}
            index={row.first + i}
            column={i + 1}
            favourite={favourites}
            onHeart={onHeart}
          />
        ))}
      </div>
    );
  }
}

function isFavouriteRow({ row }: CardRowProps): boolean {
  return row.section === "favourites";
}

/** The row's cards in their order, without the copies still fading out (React may place cards after them). */
function cardsOf(grid: HTMLElement): HTMLElement[] {
  return [...grid.children].filter(
    (child): child is HTMLElement => child instanceof HTMLElement && child.dataset.slot !== "interaction-ghost",
  );
}

// A card is drawn again only when its entry, place or section changes.
const InteractionCard = memo(function InteractionCard({
  entry,
  index,
  column,
  favourite,
  onHeart,
}: {
  entry: Interaction;
  index: number;
  /** Its cell in the row's grid, named so that a fading copy can share it. */
  column: number;
  favourite: boolean;
  onHeart: (entry: Interaction) => void;
}) {
  const chat = isChat(entry);
  const Icon = chat ? MessageCircle : BookOpen;
  const loved = !!entry.loved;
  return (
    <div className="relative" style={{ gridArea: `1 / ${column}` }} data-entry={entry.id}>
      <Link
        to={interactionPath(entry)}
        data-card-index={index}
        data-slot="interaction-card"
        className="flex h-[88px] items-center gap-3 rounded-xl border border-gray-200 bg-white py-3 pr-12 pl-4 outline-none hover:border-purple-300 hover:shadow-sm focus-visible:ring-2 focus-visible:ring-purple-400"
      >
        <span
          className={cn(
            "flex size-10 shrink-0 items-center justify-center rounded-lg",
            favourite ? "bg-purple-100 text-purple-600" : "bg-gray-100 text-gray-500",
          )}
        >
          <Icon aria-hidden data-tint={favourite ? "purple" : "grey"} className="size-5" />
        </span>
        <span className="min-w-0 flex-1">
          <span className="block truncate text-sm font-medium text-gray-900">{entry.name || "Senza titolo"}</span>
          <span className="block text-xs text-gray-500">{chat ? "Conversazione chat" : "Documento editor"}</span>
        </span>
      </Link>
      <button
        type="button"
        aria-label={loved ? "Rimuovi dai preferiti" : "Aggiungi ai preferiti"}
        aria-pressed={loved}
        data-slot="interaction-heart"
        onClick={(event) => {
          event.preventDefault();
          event.stopPropagation();
          onHeart(entry);
        }}
        className="absolute top-1/2 right-3 flex size-8 -translate-y-1/2 items-center justify-center rounded-full hover:bg-gray-100"
      >
        <Heart aria-hidden className={cn("size-4", loved ? "fill-red-500 text-red-500" : "text-gray-400")} />
      </button>
    </div>
  );
});

function EmptyState({ search }: { search: string }) {
  return (
    <div data-slot="interaction-empty" className="flex flex-col items-center gap-3 py-16 text-center">
      <MessageCircle aria-hidden className="size-16 text-gray-300" />
      <p className="text-base font-medium text-gray-800">Nessuna interazione trovata</p>
      <p className="text-sm text-gray-500">
        {search ? `Nessun risultato per "${search}"` : "Inizia una nuova chat o crea un nuovo editor"}
      </p>
    </div>
  );
}
