import { readFileSync } from "node:fs";
import { dirname, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { parseArgs } from "node:util";
import { startDevbox, type DevboxOptions } from "./devbox.js";
import { DEFAULT_ORIGINS } from "./http/cors.js";

const REPO_ROOT = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

const HELP = `devbox: the substitute box and account server of Orvanta

  npm run devbox -- [options]

  --box-port N            box port (default 3001; 0 picks a free port)
  --auth-port N           account server port (default 3002; 0 picks a free port)
  --host H                interface to listen on (default 127.0.0.1)
  --data DIR              data directory (default .run/devbox in the repository)
  --fast                  deterministic and quick: frozen clock, seeded ids, near-instant processing
  --seed N                seed of the ids in fast mode (default 1)
  --jwt-secret-file FILE  read the token signing key from FILE (or set DEVBOX_JWT_SECRET);
                          otherwise <data>/jwt-secret is used, created on first start
  --cors-origins LIST     comma-separated origins allowed to call (default ${DEFAULT_ORIGINS.join(",")})
  --no-loopback-origins   do not allow every http://127.0.0.1:<port> and http://localhost:<port> origin
  --demo / --no-demo      give new users sample content (default: on, off with --fast)
  --openai-base-url URL   relay plain chat replies and the copilot to this OpenAI-compatible server
  --openai-model NAME     (both needed; tools stay scripted; a key, if needed, from OPENAI_API_KEY)
  --no-dev-routes         do not serve /dev/token, /dev/health and the other development routes
  --quiet                 no request log
  -h, --help              this text
`;

function port(text: string | undefined, fallback: number, flag: string): number {
  if (text === undefined) return fallback;
  const n = Number(text);
  if (!Number.isInteger(n) || n < 0 || n > 65535) throw new Error(`${flag} must be a port number, not "${text}"`);
  return n;
}

function parse(argv: string[]): DevboxOptions | undefined {
  const { values } = parseArgs({
    args: argv,
    options: {
      "box-port": { type: "string" },
      "auth-port": { type: "string" },
      host: { type: "string" },
      data: { type: "string" },
      fast: { type: "boolean" },
      seed: { type: "string" },
      "jwt-secret-file": { type: "string" },
      "cors-origins": { type: "string" },
      "no-loopback-origins": { type: "boolean" },
      demo: { type: "boolean" },
      "no-demo": { type: "boolean" },
      "no-dev-routes": { type: "boolean" },
      "openai-base-url": { type: "string" },
      "openai-model": { type: "string" },
      quiet: { type: "boolean" },
      help: { type: "boolean", short: "h" },
    },
    strict: true,
  });
  if (values.help) return undefined;
  // npm runs workspace scripts inside the workspace; relative paths mean the caller's directory.
  const callerDir = process.env.INIT_CWD ?? process.cwd();
  const secretFile = values["jwt-secret-file"];
  const seed = values.seed === undefined ? undefined : Number(values.seed);
  if (seed !== undefined && !Number.isInteger(seed)) throw new Error(`--seed must be an integer, not "${values.seed}"`);
  return {
    boxPort: port(values["box-port"], 3001, "--box-port"),
    authPort: port(values["auth-port"], 3002, "--auth-port"),
    host: values.host ?? "127.0.0.1",
    dataDir: values.data ? resolve(callerDir, values.data) : resolve(REPO_ROOT, ".run/devbox"),
    fast: values.fast ?? false,
    seed,
    jwtSecret: secretFile ? readFileSync(resolve(callerDir, secretFile), "utf8").trim() : process.env.DEVBOX_JWT_SECRET,
    corsOrigins: values["cors-origins"]
      ?.split(",")
      .map((o) => o.trim())
      .filter(Boolean),
    corsLoopback: !values["no-loopback-origins"],
    demo: values["no-demo"] ? false : values.demo,
    devRoutes: !values["no-dev-routes"],
    log: !values.quiet,
    openaiBaseUrl: values["openai-base-url"],
    openaiModel: values["openai-model"],
  };
}

async function main(): Promise<void> {
  let options: DevboxOptions | undefined;
  try {
    options = parse(process.argv.slice(2));
  } catch (err) {
    process.stderr.write(`devbox: ${err instanceof Error ? err.message : String(err)}\n\n${HELP}`);
    process.exit(2);
  }
  if (!options) {
    process.stdout.write(HELP);
    return;
  }
  const devbox = await startDevbox(options);
  process.stdout.write(`devbox: box ${devbox.boxUrl} account ${devbox.authUrl}\n`);
  process.stdout.write(
    `devbox: data in ${devbox.dataDir}${options.fast ? " (fast mode)" : ""}; sign in at ${devbox.authUrl}/\n`,
  );
  let stopping = false;
  const stop = (): void => {
    if (stopping) return;
    stopping = true;
    void devbox.close().then(() => process.exit(0));
  };
  process.on("SIGINT", stop);
  process.on("SIGTERM", stop);
}

main().catch((err: unknown) => {
  process.stderr.write(`devbox: ${err instanceof Error ? err.message : String(err)}\n`);
  process.exit(1);
});
