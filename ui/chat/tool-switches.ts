// The tool switches of the chat input: which tools the assistant may use for the next message,
// their names in stored settings and in the menu, their first values and what a toggle saves.

import type { ToolFlags } from "@/core/api/procedures/records";
import type { EnabledTools } from "./chat-request";

export type ToolSwitch = keyof EnabledTools;
export type ToolSetting = keyof ToolFlags;

/** The switches in menu order, with their stored setting name and menu label. */
export const TOOL_SWITCHES: readonly { key: ToolSwitch; setting: ToolSetting; label: string }[] = [
  { key: "calcolo", setting: "calculate", label: "Calcolatrice" },
  { key: "web", setting: "webSearch", label: "Ricerca Web" },
  { key: "fetch", setting: "fetch", label: "Recupera URL" },
  { key: "weather", setting: "getWeather", label: "Meteo" },
  { key: "reasoning", setting: "addAReasoningStep", label: "Ragionamento" },
  { key: "plugins", setting: "plugins", label: "Strumenti Aggiuntivi" },
  { key: "artifact", setting: "artifact", label: "Artifact" },
];

export const ALL_ON: EnabledTools = {
  web: true,
  reasoning: true,
  weather: true,
  calcolo: true,
  fetch: true,
  plugins: true,
  artifact: true,
};

export interface SwitchSources {
  /** The chat record's `toolSettings`, once the record has loaded; null or undefined when it has none. */
  chatSettings: Partial<ToolFlags> | null | undefined;
  /** The chat record is still loading. */
  chatLoading: boolean;
  /** The user-level settings; undefined while they load or when there are none. */
  userSettings: Partial<ToolFlags> | null | undefined;
  userLoading: boolean;
  /** At least one tool plugin is enabled. */
  pluginEnabled: boolean;
}

/**
 * The switches' values: the chat's own settings when it has them (`plugins` falling back to an
 * enabled plugin); every switch on while the chat or the user's settings load or when there are
 * none; otherwise on unless the user's setting is false, `plugins` also needing an enabled plugin.
 */
export function initialSwitches(sources: SwitchSources): EnabledTools {
  const { chatSettings, chatLoading, userSettings, userLoading, pluginEnabled } = sources;
  if (!chatLoading && chatSettings) {
    const out = { ...ALL_ON };
    for (const { key, setting } of TOOL_SWITCHES) {
      const value = chatSettings[setting];
      out[key] = key === "plugins" && value === undefined ? pluginEnabled : Boolean(value);
    }
    return out;
  }
  if (chatLoading || userLoading || !userSettings) return { ...ALL_ON };
  const out = { ...ALL_ON };
  for (const { key, setting } of TOOL_SWITCHES) {
    out[key] = userSettings[setting] !== false && (key !== "plugins" || pluginEnabled);
  }
  return out;
}

/** Whether the menu lists a switch: not when the user turned the tool off, nor plugins without one. */
export function switchListed(
  key: ToolSwitch,
  userSettings: Partial<ToolFlags> | null | undefined,
  pluginEnabled: boolean,
): boolean {
  const entry = TOOL_SWITCHES.find((s) => s.key === key)!;
  if (userSettings?.[entry.setting] === false) return false;
  return key !== "plugins" || pluginEnabled;
}

/** Every setting the user has not turned off (`plugins` only with an enabled plugin), at its switch's value. */
export function fullSettings(
  switches: EnabledTools,
  userSettings: Partial<ToolFlags> | null | undefined,
  pluginEnabled: boolean,
): Partial<ToolFlags> {
  const out: Partial<ToolFlags> = {};
  for (const { key, setting } of TOOL_SWITCHES) {
    if (userSettings?.[setting] === false) continue;
    if (key === "plugins" && !pluginEnabled) continue;
    out[setting] = switches[key];
  }
  return out;
}

/**
 * What a toggle saves for an open chat: only the toggled setting when the chat has its own
 * settings, the full set otherwise.
 */
export function settingsToSave(
  toggled: ToolSwitch,
  switches: EnabledTools,
  chatHasSettings: boolean,
  userSettings: Partial<ToolFlags> | null | undefined,
  pluginEnabled: boolean,
): Partial<ToolFlags> {
  if (chatHasSettings) {
    const { setting } = TOOL_SWITCHES.find((s) => s.key === toggled)!;
    return { [setting]: switches[toggled] };
  }
  return fullSettings(switches, userSettings, pluginEnabled);
}
