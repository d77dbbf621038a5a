import { act, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { toast } from "@/core/shell/toast";
import { held, renderInContext, type BoxTable } from "../testing/context-harness";
import { PluginManager } from "./PluginManager";

const github = {
  id: "p1",
  name: "GitHub",
  desc: "Legge i repository",
  enabled: true,
  type: "mcp-plugin",
  containerStatus: "running",
  mcpConfig: { type: "docker", serverName: "mcp/github" },
  metadata: {
    registryId: "github",
    configSchema: {
      GITHUB_TOKEN: { type: "string", description: "GitHub personal access token", required: true },
      DEBUG: { type: "boolean", description: "Debug", required: false },
      TIMEOUT: { type: "number", description: "Secondi", required: false },
    },
  },
};

const registry = [
  {
    id: "vireo-mail",
    name: "Vireo Mail",
    description: "Posta",
    configSchema: {
      IMAP_HOST: { type: "string", description: "Server IMAP", required: true },
      IMAP_PORT: { type: "number", description: "Porta IMAP", required: false, default: 993 },
      IMAP_PASSWORD: { type: "password", description: "Password", required: true },
    },
  },
  { id: "fetch", name: "Fetch", description: "Scarica pagine", size: 524_288, configSchema: {} },
];

function renderManager(table: BoxTable = {}) {
  return renderInContext(<PluginManager />, {
    path: "/dc/plugins",
    table: {
      "user.getToolSettings": { calculate: true },
      "plugIn.getMCPPlugins": [],
      "plugIn.getRegistryPlugins": registry,
      "plugIn.getOurRegistryPlugins": [],
      "plugIn.getLogs": () => {
        throw new Error("No procedure plugIn.getLogs");
      },
      ...table,
    },
  });
}

const toastTitles = () => [...document.querySelectorAll("[data-sonner-toast] [data-title]")].map((t) => t.textContent);

beforeAll(() => {
  // The interface's own catalogue, as the page would read it.
  const catalogue = readFileSync(join(import.meta.dirname, "../../assets/mcp-configs.json"), "utf8");
  vi.stubGlobal("fetch", async () => new Response(catalogue, { headers: { "content-type": "application/json" } }));
});

afterEach(() => {
  toast.dismiss();
});

describe("the plugin manager", () => {
  it("flips a built-in switch back with an error toast when the box refuses it", async () => {
    renderManager({
      "user.updateToolSettings": () => {
        throw new Error("Servizio non disponibile");
      },
    });
    const calculator = await screen.findByRole("switch", { name: "Calcolatrice" });
    expect(calculator.getAttribute("aria-checked")).toBe("true");
    await userEvent.click(calculator);
    await waitFor(() =>
      expect(toastTitles()).toContain("Errore nell'aggiornamento dello strumento: Servizio non disponibile"),
    );
    expect(calculator.getAttribute("aria-checked")).toBe("true");
  });

  it("installs a plugin without a schema at once, and sends the defaults shown in the install dialog", async () => {
    const { client } = renderManager({ "plugIn.installFromRegistry": { ok: true } });
    await userEvent.click(await screen.findByRole("tab", { name: "Disponibili" }));
    const fetchCard = await screen.findByText("Fetch");
    expect(screen.getByText(/512 KB/)).toBeTruthy();
    await userEvent.click(within(fetchCard.closest("[data-slot=registry-plugin-card]")!).getByRole("button"));
    await waitFor(() => expect(client.callsOf("plugIn.installFromRegistry")).toHaveLength(1));
    expect(client.callsOf("plugIn.installFromRegistry")[0]!.input).toMatchObject({ id: "fetch" });

    await userEvent.click(await screen.findByRole("tab", { name: "Disponibili" }));
    const mail = await screen.findByText("Vireo Mail");
    await userEvent.click(within(mail.closest("[data-slot=registry-plugin-card]")!).getByRole("button"));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).getByLabelText<HTMLInputElement>(/IMAP_PASSWORD/).type).toBe("password");
    await userEvent.click(within(dialog).getByRole("button", { name: "Installa" }));
    await waitFor(() => expect(toastTitles()).toContain('Il campo "IMAP_HOST" è obbligatorio'));
    await userEvent.type(within(dialog).getByLabelText(/IMAP_HOST/), "imap.example.it");
    await userEvent.type(within(dialog).getByLabelText(/IMAP_PASSWORD/), "hunter2");
    await userEvent.click(within(dialog).getByRole("button", { name: "Installa" }));
    await waitFor(() => expect(client.callsOf("plugIn.installFromRegistry")).toHaveLength(2));
    expect(client.callsOf("plugIn.installFromRegistry")[1]!.input).toMatchObject({
      id: "vireo-mail",
      config: { IMAP_HOST: "imap.example.it", IMAP_PORT: 993, IMAP_PASSWORD: "hunter2" },
    });
  });

  it("seeds the settings once per opening: a refetch of the configuration leaves typing alone", async () => {
    let saved: Record<string, unknown> = {
      GITHUB_TOKEN: "ghp_saved",
      DEBUG: true,
      TIMEOUT: 30,
      CUSTOM_ENV_3: { key: "LOG_LEVEL", value: "info" },
      CUSTOM_ENV_7: { key: "my_secret_token", value: "s3cr3t" },
    };
    const { client, cache } = renderManager({
      "plugIn.getMCPPlugins": [github],
      "plugIn.getUserConfig": () => ({ pluginId: "p1", settings: saved }),
      "plugIn.updateUserConfig": (input: unknown) => {
        saved = (input as { settings: Record<string, unknown> }).settings;
        return { ok: true };
      },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Configura" }));
    const dialog = await screen.findByRole("dialog");
    const token = await within(dialog).findByLabelText<HTMLInputElement>(/GITHUB_TOKEN/);
    expect(token.type).toBe("password");
    expect(within(dialog).getByLabelText<HTMLInputElement>(/TIMEOUT/).value).toBe("30");
    await userEvent.clear(token);
    await userEvent.type(token, "ghp_typed");
    await act(() => cache.refetchQueries());
    expect(token.value).toBe("ghp_typed");

    await userEvent.click(within(dialog).getByLabelText(/DEBUG/));
    await userEvent.click(within(dialog).getByRole("tab", { name: "Variabili" }));
    expect(within(dialog).getByLabelText<HTMLInputElement>("Valore variabile 2").type).toBe("password");
    await userEvent.click(within(dialog).getByRole("tab", { name: "Debug" }));
    expect(dialog.textContent).not.toContain("s3cr3t");
    expect(dialog.textContent).not.toContain("ghp_typed");

    await userEvent.click(within(dialog).getByRole("button", { name: "Salva configurazione" }));
    await waitFor(() => expect(client.callsOf("plugIn.updateUserConfig")).toHaveLength(1));
    expect(client.callsOf("plugIn.updateUserConfig")[0]!.input).toEqual({
      pluginId: "p1",
      settings: {
        GITHUB_TOKEN: "ghp_typed",
        DEBUG: false,
        TIMEOUT: 30,
        CUSTOM_ENV_0: { key: "LOG_LEVEL", value: "info" },
        CUSTOM_ENV_1: { key: "my_secret_token", value: "s3cr3t" },
      },
    });
  });

  it("refuses bad JSON in an object field at the field, and does not save", async () => {
    const plugin = {
      ...github,
      metadata: {
        registryId: "github",
        configSchema: {
          GITHUB_TOKEN: { type: "string", description: "token", required: true },
          OPTIONS: { type: "object", description: "Opzioni", required: false },
        },
      },
    };
    const { client } = renderManager({
      "plugIn.getMCPPlugins": [plugin],
      "plugIn.getUserConfig": { pluginId: "p1", settings: { GITHUB_TOKEN: "ghp_ok", OPTIONS: { a: 1 } } },
      "plugIn.updateUserConfig": { ok: true },
    });
    await userEvent.click(await screen.findByRole("button", { name: "Configura" }));
    const dialog = await screen.findByRole("dialog");
    const options = await within(dialog).findByLabelText<HTMLTextAreaElement>(/OPTIONS/);
    expect(options.value).toBe('{\n  "a": 1\n}');
    await userEvent.type(options, "{{ not json");
    expect(within(dialog).getByRole("alert").textContent).toBe("JSON non valido");
    await userEvent.click(within(dialog).getByRole("button", { name: "Salva configurazione" }));
    await waitFor(() => expect(toastTitles()).toContain('Il campo "OPTIONS" non è valido: JSON non valido'));
    expect(client.callsOf("plugIn.updateUserConfig")).toHaveLength(0);
  });

  it.each([
    ["is not polled without an installed MCP plugin", [], 1],
    ["is polled every 10 s with one", [github], 3],
  ])("the installed list %s", async (_, installed, reads) => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    try {
      const { client } = renderManager({ "plugIn.getMCPPlugins": installed });
      await screen.findByText("Strumenti Aggiuntivi");
      await act(() => vi.advanceTimersByTimeAsync(100));
      await act(() => vi.advanceTimersByTimeAsync(20_500));
      expect(client.callsOf("plugIn.getMCPPlugins")).toHaveLength(reads);
    } finally {
      vi.useRealTimers();
    }
  });

  it("keeps marks per plugin: two switches toggled at once each come back when their own call ends", async () => {
    const answers = { p1: held<unknown>(), p2: held<unknown>() };
    renderManager({
      "plugIn.getMCPPlugins": [github, { ...github, id: "p2", name: "Slack" }],
      "plugIn.toggle": (input: unknown) => answers[(input as { id: "p1" | "p2" }).id].promise,
      "plugIn.getEnabledMCPPlugins": [],
    });
    const first = await screen.findByRole("switch", { name: "GitHub attivo" });
    const second = screen.getByRole("switch", { name: "Slack attivo" });
    await userEvent.click(first);
    await userEvent.click(second);
    expect([first.hasAttribute("disabled"), second.hasAttribute("disabled")]).toEqual([true, true]);
    await act(async () => answers.p1.resolve({ ok: true }));
    await waitFor(() => expect(first.hasAttribute("disabled")).toBe(false));
    expect(second.hasAttribute("disabled")).toBe(true);
    await act(async () => answers.p2.reject(new Error("Plugin occupato")));
    await waitFor(() => expect(second.hasAttribute("disabled")).toBe(false));
    expect(toastTitles()).toEqual(
      expect.arrayContaining([
        "🔴 Strumento disattivato - Le funzionalità sono state rimosse",
        "Errore nell'aggiornamento dello strumento: Plugin occupato",
      ]),
    );
  });
});
