// A sidebar menu whose dropdown loads on first use. The shell shows its triggers at once, but
// the menu machinery (positioning, focus trap, roving focus, scroll lock) is a good part of the
// start-up script and no one needs it before pressing a trigger. Until it is loaded the trigger
// is the same button; pressing it (as the dropdown opens: pointer down, Enter, Space or
// ArrowDown) loads the menu and opens it. Pointing at or focusing a trigger starts the load early.
import {
  cloneElement,
  useReducer,
  useState,
  type KeyboardEvent,
  type PointerEvent,
  type ReactElement,
  type ReactNode,
} from "react";

export interface ShellMenuItem {
  label: string;
  icon: ReactNode;
  onSelect: () => void;
  variant?: "default" | "destructive";
}

export interface ShellMenuProps {
  /** The button that opens the menu. */
  trigger: ReactElement<Record<string, unknown>>;
  items: ShellMenuItem[];
  className?: string;
  side?: "top" | "right" | "bottom" | "left";
  align?: "start" | "center" | "end";
}

type Loaded = typeof import("@/core/shell/ShellMenuContent");
let loaded: Loaded | undefined;
let loading: Promise<Loaded> | undefined;

/** Loads the menu; every later menu then renders at once. */
export function loadShellMenu(): Promise<Loaded> {
  loading ??= import("@/core/shell/ShellMenuContent").then(
    (module) => (loaded = module),
    (error: unknown) => {
      // A failed load (a dropped connection) may be tried again by the next press.
      loading = undefined;
      throw error;
    },
  );
  return loading;
}

const OPENING_KEYS = new Set(["Enter", " ", "ArrowDown"]);

export function ShellMenu(props: ShellMenuProps) {
  const [open, setOpen] = useState(false);
  const [, rendered] = useReducer((n: number) => n + 1, 0);
  if (loaded) return <loaded.ShellMenuContent {...props} open={open} onOpenChange={setOpen} />;

  const openWhenLoaded = () => {
    setOpen(true);
    loadShellMenu().then(rendered, () => setOpen(false));
  };
  const warm = () => void loadShellMenu().catch(() => undefined);
  return cloneElement(props.trigger, {
    "aria-haspopup": "menu",
    "aria-expanded": false,
    "data-state": "closed",
    onPointerEnter: warm,
    onFocus: warm,
    onPointerDown: (event: PointerEvent) => {
      if (event.button !== 0 || event.ctrlKey) return;
      event.preventDefault();
      openWhenLoaded();
    },
    onKeyDown: (event: KeyboardEvent) => {
      if (!OPENING_KEYS.has(event.key)) return;
      event.preventDefault();
      openWhenLoaded();
    },
  });
}
