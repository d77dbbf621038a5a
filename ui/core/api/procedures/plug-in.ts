// Box, group `plugIn`: installed tool plugins, the registries, per-user plugin settings and the
// plugins' containers.

import { z } from "zod";
import { anyResult, installedPluginShape, registryPluginShape } from "./records";
import { optimisticChange, useOptimisticMutation, type OptimisticMutationConfig } from "../cache-patterns";
import {
  afterSuccess,
  defineMutation,
  defineQuery,
  useCallMutation,
  useCallQuery,
  type CallMutationConfig,
  type CallQueryConfig,
  type MutationProcedure,
} from "../procedure";
import { useCallUtils } from "../utils";
import type { InstalledPlugin, RegistryPlugin } from "./records";

export interface PluginUserConfig {
  settings?: Record<string, unknown> | null;
  [member: string]: unknown;
}

/** The last output lines of a plugin's process, secret values replaced. */
export interface PluginLogs {
  pluginId?: string;
  lines?: string[];
}

export interface UpdatePluginConfigInput {
  pluginId: string;
  settings: Record<string, unknown>;
}

export interface InstallPluginInput {
  id: string;
  registryPlugin: RegistryPlugin;
  config?: Record<string, unknown>;
}

export interface UpdatePluginFromRegistryInput {
  pluginId: string;
  registryId: string;
}

export const plugInApi = {
  getMCPPlugins: defineQuery<void, InstalledPlugin[]>("plugIn.getMCPPlugins", z.array(installedPluginShape)),
  getEnabledMCPPlugins: defineQuery<void, InstalledPlugin[]>(
    "plugIn.getEnabledMCPPlugins",
    z.array(installedPluginShape),
  ),
  getRegistryPlugins: defineQuery<void, RegistryPlugin[]>("plugIn.getRegistryPlugins", z.array(registryPluginShape)),
  getOurRegistryPlugins: defineQuery<void, RegistryPlugin[]>(
    "plugIn.getOurRegistryPlugins",
    z.array(registryPluginShape),
  ),
  getUserConfig: defineQuery<{ pluginId: string }, PluginUserConfig>(
    "plugIn.getUserConfig",
    z.looseObject({ settings: z.record(z.string(), z.unknown()).nullish() }).nullish(),
  ),
  getLogs: defineQuery<{ pluginId: string }, PluginLogs>(
    "plugIn.getLogs",
    z.looseObject({ pluginId: z.string().optional(), lines: z.array(z.string()).optional() }),
  ),
  updateUserConfig: defineMutation<UpdatePluginConfigInput, unknown>("plugIn.updateUserConfig", anyResult),
  installFromRegistry: defineMutation<InstallPluginInput, unknown>("plugIn.installFromRegistry", anyResult),
  updateFromRegistry: defineMutation<UpdatePluginFromRegistryInput, unknown>("plugIn.updateFromRegistry", anyResult),
  toggle: defineMutation<{ id: string }, unknown>("plugIn.toggle", anyResult),
  delete: defineMutation<string, unknown>("plugIn.delete", anyResult),
  startContainer: defineMutation<{ pluginId: string }, unknown>("plugIn.startContainer", anyResult),
  stopContainer: defineMutation<{ pluginId: string }, unknown>("plugIn.stopContainer", anyResult),
} as const;

export function usePlugInGetMCPPlugins<TData = InstalledPlugin[]>(config?: CallQueryConfig<InstalledPlugin[], TData>) {
  return useCallQuery(plugInApi.getMCPPlugins, undefined, config);
}

export function usePlugInGetEnabledMCPPlugins<TData = InstalledPlugin[]>(
  config?: CallQueryConfig<InstalledPlugin[], TData>,
) {
  return useCallQuery(plugInApi.getEnabledMCPPlugins, undefined, config);
}

export function usePlugInGetRegistryPlugins<TData = RegistryPlugin[]>(
  config?: CallQueryConfig<RegistryPlugin[], TData>,
) {
  return useCallQuery(plugInApi.getRegistryPlugins, undefined, config);
}

export function usePlugInGetOurRegistryPlugins<TData = RegistryPlugin[]>(
  config?: CallQueryConfig<RegistryPlugin[], TData>,
) {
  return useCallQuery(plugInApi.getOurRegistryPlugins, undefined, config);
}

export function usePlugInGetUserConfig<TData = PluginUserConfig>(
  pluginId: string,
  config?: CallQueryConfig<PluginUserConfig, TData>,
) {
  return useCallQuery(plugInApi.getUserConfig, { pluginId }, config);
}

export function usePlugInGetLogs<TData = PluginLogs>(pluginId: string, config?: CallQueryConfig<PluginLogs, TData>) {
  return useCallQuery(plugInApi.getLogs, { pluginId }, config);
}

/**
 * Optimistic on `plugIn.getUserConfig`; when settled, that entry and `plugIn.getMCPPlugins` are
 * read again.
 */
export function usePlugInUpdateUserConfig(config?: OptimisticMutationConfig<UpdatePluginConfigInput, unknown>) {
  const utils = useCallUtils();
  const { onSettled, ...rest } = config ?? {};
  return useOptimisticMutation(
    plugInApi.updateUserConfig,
    ({ pluginId, settings }) => [
      optimisticChange(plugInApi.getUserConfig, { pluginId }, (old) => ({ ...old, settings })),
    ],
    {
      ...rest,
      onSettled: (...args) => {
        void utils.invalidate(plugInApi.getMCPPlugins);
        return onSettled?.(...args);
      },
    },
  );
}

export const INSTALL_REFRESH_DELAY_MS = 2000;

/**
 * On success also invalidates `plugIn.getMCPPlugins`, and 2000 ms later it again together with
 * `plugIn.getEnabledMCPPlugins` (the container needs a moment to come up).
 */
export function usePlugInInstallFromRegistry(config?: CallMutationConfig<InstallPluginInput, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    plugInApi.installFromRegistry,
    afterSuccess(config, () => {
      void utils.invalidate(plugInApi.getMCPPlugins);
      setTimeout(() => {
        void utils.invalidate(plugInApi.getMCPPlugins);
        void utils.invalidate(plugInApi.getEnabledMCPPlugins);
      }, INSTALL_REFRESH_DELAY_MS);
    }),
  );
}

/** On success also fetches `plugIn.getMCPPlugins` again. */
export function usePlugInUpdateFromRegistry(config?: CallMutationConfig<UpdatePluginFromRegistryInput, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    plugInApi.updateFromRegistry,
    afterSuccess(config, () => utils.invalidate(plugInApi.getMCPPlugins)),
  );
}

function useInvalidatingPluginLists<TInput>(
  procedure: MutationProcedure<TInput, unknown>,
  config: CallMutationConfig<TInput, unknown> | undefined,
) {
  const utils = useCallUtils();
  return useCallMutation(
    procedure,
    afterSuccess(config, () =>
      Promise.all([utils.invalidate(plugInApi.getMCPPlugins), utils.invalidate(plugInApi.getEnabledMCPPlugins)]),
    ),
  );
}

/** On success also invalidates `plugIn.getMCPPlugins` and `plugIn.getEnabledMCPPlugins`. */
export function usePlugInToggle(config?: CallMutationConfig<{ id: string }, unknown>) {
  return useInvalidatingPluginLists(plugInApi.toggle, config);
}

/** On success also invalidates `plugIn.getMCPPlugins` and `plugIn.getEnabledMCPPlugins`. */
export function usePlugInDelete(config?: CallMutationConfig<string, unknown>) {
  return useInvalidatingPluginLists(plugInApi.delete, config);
}

/** On success also fetches `plugIn.getMCPPlugins` again. */
export function usePlugInStartContainer(config?: CallMutationConfig<{ pluginId: string }, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    plugInApi.startContainer,
    afterSuccess(config, () => utils.invalidate(plugInApi.getMCPPlugins)),
  );
}

/** On success also fetches `plugIn.getMCPPlugins` again. */
export function usePlugInStopContainer(config?: CallMutationConfig<{ pluginId: string }, unknown>) {
  const utils = useCallUtils();
  return useCallMutation(
    plugInApi.stopContainer,
    afterSuccess(config, () => utils.invalidate(plugInApi.getMCPPlugins)),
  );
}
