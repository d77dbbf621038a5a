// The menus of the sidebar, built on the dropdown menu once it has loaded (see ShellMenu.tsx).
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from "@/components/dropdown-menu";
import type { ShellMenuProps } from "@/core/shell/ShellMenu";

export function ShellMenuContent({
  trigger,
  items,
  open,
  onOpenChange,
  className,
  side,
  align,
}: ShellMenuProps & { open: boolean; onOpenChange: (open: boolean) => void }) {
  return (
    <DropdownMenu open={open} onOpenChange={onOpenChange}>
      <DropdownMenuTrigger asChild>{trigger}</DropdownMenuTrigger>
      <DropdownMenuContent className={className} side={side} align={align}>
        {items.map(({ label, icon, onSelect, variant }) => (
          <DropdownMenuItem key={label} variant={variant} onSelect={onSelect}>
            {icon}
            <span>{label}</span>
          </DropdownMenuItem>
        ))}
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
