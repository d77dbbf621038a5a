import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Devbox } from "../src/index.js";
import { redact, settingsEnvironment } from "../src/box/plugins/runner.js";
import { CallError, client, jwtHeader, signIn, suiteDevbox, within } from "./helpers.js";

/** Whether a process of that id exists. */
function alive(pid: number): boolean {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

async function until(what: string, check: () => Promise<boolean> | boolean): Promise<void> {
  await within(
    10_000,
    (async () => {
      while (!(await check())) await new Promise((r) => setTimeout(r, 25));
    })(),
    what,
  );
}

interface Listed {
  id: string;
  name: string;
  containerStatus: string;
}

/** The reply's stream lines for one message: tool results by tool name, and the text. */
async function ask(devbox: Devbox, token: string, text: string) {
  const res = await fetch(`${devbox.boxUrl}/api/ai/chat`, {
    method: "POST",
    headers: { "content-type": "application/json", ...jwtHeader(token) },
    body: JSON.stringify({
      id: `chat-${text.length}-${Date.now()}`,
      messages: [{ id: "m1", role: "user", content: text }],
    }),
  });
  const lines = (await res.text()).split("\n").filter(Boolean);
  const calls = lines.filter((l) => l.startsWith("9:")).map((l) => JSON.parse(l.slice(2)) as { toolName: string });
  const results = lines
    .filter((l) => l.startsWith("a:"))
    .map((l) => JSON.parse(l.slice(2)) as { toolCallId: string; result: unknown });
  const text_ = lines
    .filter((l) => l.startsWith("0:"))
    .map((l) => JSON.parse(l.slice(2)) as string)
    .join("");
  return { calls, results, text: text_ };
}

describe("settings as a plugin's environment", () => {
  it.each([
    ["a text, a number, a boolean", { A: "x", B: 3, C: false }, { A: "x", B: "3", C: "false" }],
    ["a list and an object", { L: ["/tmp", "/srv"], O: { a: 1 } }, { L: "/tmp,/srv", O: '{"a":1}' }],
    [
      "custom variables under their key, trimmed",
      { CUSTOM_ENV_0: { key: " MY_VAR ", value: "1" }, CUSTOM_ENV_4: { key: "EMPTY" } },
      { MY_VAR: "1", EMPTY: "" },
    ],
    [
      "names that would steer the runtime left out",
      {
        NODE_OPTIONS: "--require /x.js",
        CUSTOM_ENV_0: { key: "LD_PRELOAD", value: "/x.so" },
        PATH: "/evil",
        "A-B": "1",
      },
      {},
    ],
    ["missing values left out", { A: null, B: undefined }, {}],
  ])("%s", (_, settings, env) => {
    expect(settingsEnvironment(settings).env).toEqual(env);
  });

  it("collects the values of secret names and password fields, and redacts them longest first", () => {
    const { secrets } = settingsEnvironment(
      {
        GITHUB_TOKEN: "ghp_abc",
        IMAP_PASS: "hunter2",
        HOST: "imap.example",
        CUSTOM_ENV_0: { key: "my_secret_token", value: "s3" },
      },
      ["IMAP_PASS"],
    );
    expect(secrets.sort()).toEqual(["ghp_abc", "hunter2", "s3"]);
    expect(redact("token ghp_abc, pass hunter2 at imap.example", ["ghp", "ghp_abc", "hunter2"])).toBe(
      "token ••••, pass •••• at imap.example",
    );
  });
});

describe("plugins as processes", { timeout: 30_000 }, () => {
  let devbox: Devbox;
  let api: ReturnType<typeof client>;
  let token: string;
  const lines: string[] = [];

  beforeAll(async () => {
    devbox = await suiteDevbox({ log: (line) => lines.push(line) });
    token = (await signIn(devbox, "Paola Neri", "paola@example.com")).token;
    api = client(devbox.boxUrl, jwtHeader(token));
  });

  afterAll(async () => {
    await devbox?.close();
  });

  const status = async (id: string) =>
    (await api.query<Listed[]>("plugIn.getMCPPlugins")).find((p) => p.id === id)?.containerStatus;

  /** The pid a running plugin's tool reports, asked through the chat. */
  async function pidFromChat(): Promise<number> {
    const reply = await ask(devbox, token, "cerca con il plugin orvanta");
    expect(reply.calls.map((c) => c.toolName)).toContain("github_search_repositories");
    const result = reply.results[0]!.result as { items: unknown[]; pid: number; server: string };
    expect(result).toMatchObject({ server: "GitHub", items: expect.any(Array) });
    expect(reply.text).toContain(`Il plugin «GitHub» (processo ${result.pid}) ha restituito 3 risultati.`);
    return result.pid;
  }

  it("runs an installed plugin, answers the chat from its process, stops, starts and deletes it", async () => {
    const secret = "ghp_Secret1234567890";
    const installed = await api.mutate<Listed>("plugIn.installFromRegistry", {
      id: "github",
      config: { GITHUB_TOKEN: secret },
    });
    await devbox.idle();
    expect(await status(installed.id)).toBe("running");

    const pid = await pidFromChat();
    expect(alive(pid)).toBe(true);

    await api.mutate("plugIn.stopContainer", { pluginId: installed.id });
    expect(await status(installed.id)).toBe("stopped");
    await until("the process to end", () => !alive(pid));

    await api.mutate("plugIn.startContainer", { pluginId: installed.id });
    expect(await status(installed.id)).toBe("running");
    const second = await pidFromChat();
    expect(second).not.toBe(pid);

    const log = await api.query<{ lines: string[] }>("plugIn.getLogs", { pluginId: installed.id });
    expect(log.lines.join("\n")).toContain("GitHub MCP server listening on stdio");

    await api.mutate("plugIn.delete", installed.id);
    expect(alive(second)).toBe(false);
    expect(await api.query("plugIn.getMCPPlugins")).toEqual([]);
    expect(lines.join("\n")).not.toContain(secret);
  });

  it("lists a crashed plugin as stopped, restarts on a save, and reports a failing start's last error line", async () => {
    const installed = await api.mutate<Listed>("plugIn.installFromRegistry", {
      id: "github",
      config: { GITHUB_TOKEN: "ghp_first" },
    });
    await devbox.idle();
    const pid = await pidFromChat();
    process.kill(pid, "SIGKILL");
    await until("the crash to be listed", async () => (await status(installed.id)) === "stopped");

    await api.mutate("plugIn.startContainer", { pluginId: installed.id });
    const before = await pidFromChat();
    // A save restarts the process with the new environment.
    await api.mutate("plugIn.updateUserConfig", {
      pluginId: installed.id,
      settings: { GITHUB_TOKEN: "ghp_second", CUSTOM_ENV_0: { key: "LOG_LEVEL", value: "debug" } },
    });
    await devbox.idle();
    expect(alive(before)).toBe(false);
    expect(await status(installed.id)).toBe("running");

    // A start command the image lacks ends the process at once.
    await api.mutate("plugIn.updateUserConfig", {
      pluginId: installed.id,
      settings: { GITHUB_TOKEN: "ghp_second", CUSTOM_ENV_0: { key: "MCP_COMMAND", value: "python3 /app/server.py" } },
    });
    await devbox.idle();
    expect(await status(installed.id)).toBe("stopped");
    const failed = await api.mutate("plugIn.startContainer", { pluginId: installed.id }).catch((e: unknown) => e);
    expect(failed).toBeInstanceOf(CallError);
    expect((failed as CallError).message).toBe('exec: "python3": executable file not found in $PATH');
    expect(await status(installed.id)).toBe("stopped");
    await api.mutate("plugIn.delete", installed.id);
  });

  it.each([
    ["a name with a dash", [{ key: "MY-VAR", value: "1" }], "Invalid variable name: MY-VAR"],
    ["a loader variable", [{ key: "LD_PRELOAD", value: "/x.so" }], "Invalid variable name: LD_PRELOAD"],
    [
      "the same name twice",
      [
        { key: "A", value: "1" },
        { key: "A", value: "2" },
      ],
      "The variable A is set twice",
    ],
  ])("refuses custom variables with %s", async (_, rows, message) => {
    const installed = await api.mutate<Listed>("plugIn.installFromRegistry", { id: "fetch" });
    const settings = Object.fromEntries(rows.map((row, i) => [`CUSTOM_ENV_${i}`, row]));
    await expect(api.mutate("plugIn.updateUserConfig", { pluginId: installed.id, settings })).rejects.toThrow(message);
    await devbox.idle();
    await api.mutate("plugIn.delete", installed.id);
  });

  it("takes false and 0 as values of required fields, and refuses a required field left empty", async () => {
    await expect(
      api.mutate("plugIn.installFromRegistry", { id: "github", config: { GITHUB_TOKEN: " " } }),
    ).rejects.toThrow("Missing required configuration: GITHUB_TOKEN");
    const installed = await api.mutate<Listed>("plugIn.installFromRegistry", {
      id: "github",
      config: { GITHUB_TOKEN: 0 },
    });
    await devbox.idle();
    await api.mutate("plugIn.delete", installed.id);
  });
});
