import { spawn, type ChildProcess } from "node:child_process";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { Client } from "@modelcontextprotocol/sdk/client/index.js";
import { ReadBuffer, serializeMessage } from "@modelcontextprotocol/sdk/shared/stdio.js";
import type { Transport } from "@modelcontextprotocol/sdk/shared/transport.js";
import type { JSONRPCMessage } from "@modelcontextprotocol/sdk/types.js";
import type { LogSink } from "../../log.js";

/** The tool server every plugin runs here: the stand-in for its container's image. */
export const PLUGIN_SERVER = join(dirname(fileURLToPath(import.meta.url)), "mcp-server.mjs");

const LOG_LINES = 200;
const HANDSHAKE_MS = 15_000;
const STOP_GRACE_MS = 3_000;
export const REDACTED = "••••";

/** What a plugin process is started with. */
export interface PluginLaunch {
  pluginId: string;
  registryId: string;
  name: string;
  /** The plugin's settings as environment variables. */
  env: Record<string, string>;
  /** Names of settings the server refuses to start without. */
  required: string[];
  /** Values never to show: they are replaced in the output lines kept for the log. */
  secrets: string[];
}

export interface PluginToolResult {
  tool: string;
  result: unknown;
}

/** A secret by its name: passwords, secrets, keys and tokens. */
export function isSecretName(name: string): boolean {
  return /password|secret|key|token/i.test(name);
}

/** Environment variable names a plugin may set: plain names, none that steers the runtime or the loader. */
export function isPluginEnvName(name: string): boolean {
  return /^[A-Za-z_][A-Za-z0-9_]*$/.test(name) && !/^(PATH|HOME|LD_\w*|NODE_\w*|PLUGIN_\w*)$/i.test(name);
}

function envValue(value: unknown): string | undefined {
  if (value === null || value === undefined) return undefined;
  if (typeof value === "string") return value;
  if (typeof value === "number" || typeof value === "boolean") return String(value);
  if (Array.isArray(value)) return value.map(String).join(",");
  return JSON.stringify(value);
}

/**
 * The environment of a plugin from its saved settings: each setting under its own name, each
 * custom variable ("CUSTOM_ENV_<n>" = { key, value }) under its key. Names that are not plain
 * variable names, or that would steer the runtime (PATH, LD_*, NODE_*), are left out.
 */
export function settingsEnvironment(
  settings: Record<string, unknown> | null,
  passwordFields: readonly string[] = [],
): { env: Record<string, string>; secrets: string[] } {
  const env: Record<string, string> = {};
  const secrets: string[] = [];
  for (const [name, raw] of Object.entries(settings ?? {})) {
    let key = name;
    let value: unknown = raw;
    if (name.startsWith("CUSTOM_ENV_")) {
      if (!raw || typeof raw !== "object" || !("key" in raw)) continue;
      const custom = raw as { key: unknown; value?: unknown };
      key = String(custom.key).trim();
      value = custom.value ?? "";
    }
    const text = envValue(value);
    if (text === undefined || !isPluginEnvName(key)) continue;
    env[key] = text;
    if ((isSecretName(key) || passwordFields.includes(key)) && text.length > 0) secrets.push(text);
  }
  return { env, secrets };
}

/** Replaces every secret in a line, longest first (one secret may contain another). */
export function redact(line: string, secrets: readonly string[]): string {
  let out = line;
  for (const secret of [...secrets].sort((a, b) => b.length - a.length)) out = out.split(secret).join(REDACTED);
  return out;
}

/** MCP over a child's stdin and stdout, one JSON message per line. */
class ChildTransport implements Transport {
  readonly #buffer = new ReadBuffer();
  onclose?: () => void;
  onerror?: (error: Error) => void;
  onmessage?: (message: JSONRPCMessage) => void;

  constructor(private readonly child: ChildProcess) {}

  start(): Promise<void> {
    this.child.stdout!.on("data", (chunk: Buffer) => {
      this.#buffer.append(chunk);
      for (;;) {
        let message: JSONRPCMessage | null;
        try {
          message = this.#buffer.readMessage();
        } catch (err) {
          this.onerror?.(err as Error);
          continue;
        }
        if (!message) break;
        this.onmessage?.(message);
      }
    });
    this.child.once("close", () => this.onclose?.());
    this.child.stdin!.on("error", (err) => this.onerror?.(err));
    return Promise.resolve();
  }

  send(message: JSONRPCMessage): Promise<void> {
    if (!this.child.stdin!.writable) return Promise.reject(new Error("The plugin process is gone"));
    this.child.stdin!.write(serializeMessage(message));
    return Promise.resolve();
  }

  close(): Promise<void> {
    this.child.stdin!.end();
    return Promise.resolve();
  }
}

interface Running {
  launch: PluginLaunch;
  child: ChildProcess;
  client: Client;
  stopping: boolean;
  exited: Promise<void>;
}

/**
 * The box's plugin processes: one MCP server per started plugin, spawned without a shell with
 * the plugin's settings as its whole environment (beside PATH), spoken to over stdio. A process
 * that ends by itself is reported through `onExit`; its last output lines stay readable.
 */
export class PluginRunner {
  readonly #running = new Map<string, Running>();
  readonly #logs = new Map<string, string[]>();
  readonly #starting = new Map<string, Promise<void>>();

  constructor(
    private readonly log: LogSink,
    private readonly onExit: (pluginId: string, lastLine: string) => void,
    private readonly server: string = PLUGIN_SERVER,
  ) {}

  isRunning(pluginId: string): boolean {
    return this.#running.has(pluginId);
  }

  /** The process id of a running plugin. */
  pid(pluginId: string): number | undefined {
    return this.#running.get(pluginId)?.child.pid;
  }

  /** The last output lines of a plugin's processes, secrets replaced. */
  logs(pluginId: string): string[] {
    return [...(this.#logs.get(pluginId) ?? [])];
  }

  forget(pluginId: string): void {
    this.#logs.delete(pluginId);
  }

  #append(pluginId: string, line: string): void {
    const lines = this.#logs.get(pluginId) ?? [];
    lines.push(line);
    if (lines.length > LOG_LINES) lines.splice(0, lines.length - LOG_LINES);
    this.#logs.set(pluginId, lines);
  }

  /** Starts the plugin's server and resolves once it has answered the handshake; rejects with its last error line. */
  start(launch: PluginLaunch): Promise<void> {
    if (this.#running.has(launch.pluginId)) return Promise.resolve();
    const pending = this.#starting.get(launch.pluginId);
    if (pending) return pending;
    const starting = this.#spawn(launch).finally(() => this.#starting.delete(launch.pluginId));
    this.#starting.set(launch.pluginId, starting);
    return starting;
  }

  async #spawn(launch: PluginLaunch): Promise<void> {
    const child = spawn(process.execPath, [this.server], {
      shell: false,
      stdio: ["pipe", "pipe", "pipe"],
      cwd: dirname(this.server),
      env: {
        PATH: process.env.PATH ?? "/usr/bin:/bin",
        ...launch.env,
        PLUGIN_ID: launch.registryId,
        PLUGIN_NAME: launch.name,
        PLUGIN_REQUIRED: launch.required.join(","),
      },
    });
    let lastLine = "";
    let partial = "";
    child.stderr.setEncoding("utf8");
    child.stderr.on("data", (chunk: string) => {
      const lines = (partial + chunk).split("\n");
      partial = lines.pop() ?? "";
      for (const raw of lines) {
        const line = redact(raw.trimEnd(), launch.secrets);
        if (!line) continue;
        lastLine = line;
        this.#append(launch.pluginId, line);
      }
    });
    let exitCode: number | null = null;
    const exited = new Promise<void>((resolve) => {
      child.once("error", (err) => {
        lastLine = `cannot start: ${err.message}`;
        this.#append(launch.pluginId, lastLine);
        resolve();
      });
      child.once("close", (code, signal) => {
        exitCode = code;
        if (partial.trim()) {
          lastLine = redact(partial.trim(), launch.secrets);
          this.#append(launch.pluginId, lastLine);
        }
        this.#append(launch.pluginId, `process ended (${signal ?? `exit code ${code}`})`);
        resolve();
      });
    });

    const client = new Client({ name: "orvanta-box", version: "2.1.0" });
    const failure = (): Error =>
      new Error(lastLine || `${launch.name} ended before answering (exit code ${String(exitCode)})`);
    let timer: NodeJS.Timeout | undefined;
    try {
      await Promise.race([
        client.connect(new ChildTransport(child)),
        exited.then(() => Promise.reject(failure())),
        new Promise<never>((_, reject) => {
          timer = setTimeout(() => reject(new Error(`${launch.name} did not answer within 15 s`)), HANDSHAKE_MS);
        }),
      ]);
    } catch (err) {
      // A process that ended by itself says why on its last line; the connection's own error says less.
      const endedByItself = child.exitCode !== null || child.signalCode !== null;
      child.kill("SIGKILL");
      await exited;
      this.log(`box plugin ${launch.name} did not start`);
      throw endedByItself || !(err instanceof Error) ? failure() : err;
    } finally {
      clearTimeout(timer);
    }

    const running: Running = { launch, child, client, stopping: false, exited };
    this.#running.set(launch.pluginId, running);
    this.log(`box plugin ${launch.name} started (pid ${child.pid})`);
    void exited.then(() => {
      if (this.#running.get(launch.pluginId) === running) this.#running.delete(launch.pluginId);
      if (!running.stopping) {
        this.log(`box plugin ${launch.name} ended by itself`);
        this.onExit(launch.pluginId, lastLine);
      }
    });
  }

  /** Ends the plugin's process: closes its input, then SIGTERM, then SIGKILL after a grace period. */
  async stop(pluginId: string): Promise<void> {
    await this.#starting.get(pluginId)?.catch(() => undefined);
    const running = this.#running.get(pluginId);
    if (!running) return;
    running.stopping = true;
    this.#running.delete(pluginId);
    running.child.kill("SIGTERM");
    const grace = setTimeout(() => running.child.kill("SIGKILL"), STOP_GRACE_MS);
    await running.exited;
    clearTimeout(grace);
    this.log(`box plugin ${running.launch.name} stopped`);
  }

  async restart(launch: PluginLaunch): Promise<void> {
    await this.stop(launch.pluginId);
    await this.start(launch);
  }

  /** The names of the running plugin's tools. */
  async tools(pluginId: string): Promise<{ name: string; params: string[] }[]> {
    const running = this.#running.get(pluginId);
    if (!running) throw new Error("The plugin is not running");
    const listed = await running.client.listTools();
    return listed.tools.map((t) => ({ name: t.name, params: Object.keys(t.inputSchema.properties ?? {}) }));
  }

  /** Calls a tool of the running plugin; a text answer holding JSON comes back parsed. */
  async call(pluginId: string, tool: string, args: Record<string, unknown>): Promise<PluginToolResult> {
    const running = this.#running.get(pluginId);
    if (!running) throw new Error("The plugin is not running");
    const answer = await running.client.callTool({ name: tool, arguments: args });
    const content = (answer.content ?? []) as { type: string; text?: string }[];
    const text = content
      .filter((c) => c.type === "text")
      .map((c) => c.text ?? "")
      .join("\n");
    let result: unknown = text;
    try {
      result = JSON.parse(text);
    } catch {
      /* plain text */
    }
    return { tool, result };
  }

  async close(): Promise<void> {
    await Promise.all([...this.#starting.values()].map((p) => p.catch(() => undefined)));
    await Promise.all([...this.#running.keys()].map((id) => this.stop(id)));
  }
}
