// The tool menu of the input: one checkbox per tool the user has not turned off.

import { Settings2Icon } from "lucide-react";
import { Popover } from "radix-ui";
import type { ToolFlags } from "@/core/api/procedures/records";
import type { EnabledTools } from "./chat-request";
import { TOOL_SWITCHES, switchListed, type ToolSwitch } from "./tool-switches";

export interface ToolMenuProps {
  switches: EnabledTools;
  userSettings: Partial<ToolFlags> | null | undefined;
  pluginEnabled: boolean;
  /** The user-level settings are still loading: the checkboxes wait. */
  loading: boolean;
  onToggle: (key: ToolSwitch) => void;
}

export function ToolMenu({ switches, userSettings, pluginEnabled, loading, onToggle }: ToolMenuProps) {
  return (
    <Popover.Root>
      <Popover.Trigger asChild>
        <button
          type="button"
          aria-label="Tool settings"
          title="Tool settings"
          className="flex size-8 cursor-pointer items-center justify-center rounded-full text-gray-600 hover:bg-gray-100"
        >
          <Settings2Icon className="size-4" />
        </button>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content
          side="top"
          align="start"
          sideOffset={8}
          data-slot="tool-menu"
          className="z-50 w-60 rounded-xl border border-gray-200 bg-white p-3 shadow-lg"
        >
          <h3 className="mb-2 text-sm font-semibold">Strumenti Attivi</h3>
          <ul className="flex flex-col gap-1">
            {TOOL_SWITCHES.filter(({ key }) => switchListed(key, userSettings, pluginEnabled)).map(({ key, label }) => (
              <li key={key}>
                <label className="flex cursor-pointer items-center gap-2 rounded-md px-1 py-1 text-sm hover:bg-gray-50">
                  <input
                    type="checkbox"
                    className="size-4 accent-gray-900"
                    checked={switches[key]}
                    disabled={loading}
                    onChange={() => onToggle(key)}
                  />
                  {label}
                </label>
              </li>
            ))}
          </ul>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}
