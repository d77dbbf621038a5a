import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { RequestAuthenticator, type UserDirectory } from "./account/authenticate.js";
import { loadSigningSecret } from "./account/secret.js";
import { createAccountApp } from "./account/server.js";
import { AccountStore, identityOf } from "./account/store.js";
import { OneTimeTokens, SignInTokens } from "./account/tokens.js";
import { createAccountRouter } from "./account/userRouter.js";
import { openAiCompatibleModel } from "./box/assistant/model.js";
import { ActiveReplies } from "./box/assistant/replies.js";
import { FailureSwitch } from "./box/failures.js";
import { FileLinks } from "./box/fileLinks.js";
import { forgetUser } from "./box/forget.js";
import { HealthState } from "./box/health.js";
import { Permissions } from "./box/permissions.js";
import { PluginRunner } from "./box/plugins/runner.js";
import { Processing } from "./box/processing.js";
import { Realtime } from "./box/realtime.js";
import { BOX_SCHEMA } from "./box/schema.js";
import { SearchIndex } from "./box/search.js";
import { seedModels } from "./box/seed.js";
import { createBoxApp, type BoxSurface } from "./box/server.js";
import type { BoxServices } from "./box/services.js";
import { ObjectStorage } from "./box/storage.js";
import { TaskRunner } from "./box/tasks.js";
import { createScheduler, FAST_TIME_SCALE, FIXED_CLOCK_START, FixedClock, systemClock, type Clock } from "./clock.js";
import { openDatabase } from "./db.js";
import { createCorsPolicy, DEFAULT_ORIGINS } from "./http/cors.js";
import { silentSink, stdoutSink, type LogSink } from "./log.js";
import { IdFactory, seededRandom, systemRandom } from "./random.js";

export interface DevboxOptions {
  /** Port of the box; 0 picks a free one. Default 3001. */
  boxPort?: number;
  /** Port of the account server; 0 picks a free one. Default 3002. */
  authPort?: number;
  /** Interface to listen on. Default 127.0.0.1. */
  host?: string;
  /** Where data is kept. Without one, a fresh temporary directory is used and removed by close(). */
  dataDir?: string;
  /** Deterministic and quick: frozen clock, seeded ids, processing steps shrunk to milliseconds, no sample content. */
  fast?: boolean;
  /** How long simulated work takes, as a factor of real time. Default 1, or 0.02 in fast mode. */
  timeScale?: number;
  /** Seed of the data ids in fast mode. Default 1. */
  seed?: number;
  /** HS256 key for sign-in tokens; without one the key file of the data directory is used (created when absent). */
  jwtSecret?: string;
  /** Exact origins allowed to call with credentials. Default: the desktop app and the Vite dev server. */
  corsOrigins?: readonly string[];
  /** Also allow any http://127.0.0.1:<port> and http://localhost:<port> origin. Default true. */
  corsLoopback?: boolean;
  /** Serve the /dev/ routes (token minting, health switch...). Default true. */
  devRoutes?: boolean;
  /** Give each new user sample content. Default: on, except in fast mode. */
  demo?: boolean;
  /** true: one line per request on stdout; a function: lines go there. Default: silent. */
  log?: boolean | LogSink;
  /** Limit of a procedure request body. Default 32 MiB (template extraction sends documents inline). */
  maxBodyBytes?: number;
  /** Limit of an object stored through a signed address, and of a file upload. Default 64 MiB. */
  maxUploadBytes?: number;
  /**
   * An OpenAI-compatible server (its base address, such as http://127.0.0.1:11434/v1) and model:
   * plain chat replies and the copilot are relayed to it; tools stay scripted. The key, if the
   * server wants one, is read from OPENAI_API_KEY.
   */
  openaiBaseUrl?: string;
  openaiModel?: string;
}

export interface Devbox {
  readonly boxUrl: string;
  readonly authUrl: string;
  readonly dataDir: string;
  /** The clock devbox stamps with; a FixedClock in fast mode. */
  readonly clock: Clock;
  /** What the box serves: its procedures and plain routes (for tests that must cover them all). */
  readonly surface: BoxSurface;
  /** Resolves once no background work (processing, analyses, container start-ups) is running. */
  idle(): Promise<void>;
  close(): Promise<void>;
}

const MAX_HEADER_BYTES = 256 * 1024;

function listen(server: Server, port: number, host: string, what: string): Promise<number> {
  return new Promise((resolve, reject) => {
    const onError = (err: NodeJS.ErrnoException): void => {
      reject(
        new Error(
          err.code === "EADDRINUSE"
            ? `${what} port ${port} is already in use`
            : `${what} cannot listen on ${host}:${port}: ${err.message}`,
        ),
      );
    };
    server.once("error", onError);
    server.listen(port, host, () => {
      server.off("error", onError);
      resolve((server.address() as AddressInfo).port);
    });
  });
}

function urlHost(host: string): string {
  if (host === "0.0.0.0" || host === "::") return "127.0.0.1";
  return host.includes(":") ? `[${host}]` : host;
}

function closeServer(server: Server): Promise<void> {
  return new Promise((resolve) => {
    if (!server.listening) return resolve();
    server.close(() => resolve());
    server.closeAllConnections();
  });
}

/** Starts the substitute box and account server in this process. */
export async function startDevbox(options: DevboxOptions = {}): Promise<Devbox> {
  const startedAt = Date.now();
  if ((options.openaiBaseUrl === undefined) !== (options.openaiModel === undefined)) {
    throw new Error("A model relay needs both the server's base address and the model name");
  }
  const fast = options.fast ?? false;
  const host = options.host ?? "127.0.0.1";
  const log: LogSink = options.log === true ? stdoutSink : typeof options.log === "function" ? options.log : silentSink;
  const temporary = options.dataDir === undefined;
  const dataDir = options.dataDir ?? mkdtempSync(join(tmpdir(), "orvanta-devbox-"));
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });

  const clock: Clock = fast ? new FixedClock(FIXED_CLOCK_START) : systemClock;
  const random = fast ? seededRandom(options.seed ?? 1) : systemRandom;
  const ids = new IdFactory(clock, random);
  const scheduler = createScheduler(options.timeScale ?? (fast ? FAST_TIME_SCALE : 1));
  const cors = createCorsPolicy(options.corsOrigins ?? DEFAULT_ORIGINS, options.corsLoopback ?? true);
  const secret = loadSigningSecret(dataDir, options.jwtSecret);

  const accounts = new AccountStore(join(dataDir, "account.sqlite"), clock, ids, !temporary);
  const signInTokens = new SignInTokens(secret, clock);
  const oneTimeTokens = new OneTimeTokens(clock);
  const users: UserDirectory = {
    identity: (id) => {
      const user = accounts.getUser(id);
      return user ? identityOf(user) : undefined;
    },
  };
  const authenticator = new RequestAuthenticator(signInTokens, oneTimeTokens, users);

  const db = openDatabase(join(dataDir, "box.sqlite"), BOX_SCHEMA, !temporary);
  seedModels(db);
  // No plugin process outlives a devbox: what was running before a restart is stopped now.
  db.prepare("UPDATE plugins SET container_status = 'stopped' WHERE container_status = 'running'").run();

  // Socket.IO takes over the server's request listener, so the handler is bound late.
  let boxHandler = (_req: IncomingMessage, res: ServerResponse): void => void res.writeHead(503).end();
  const boxServer = createServer({ maxHeaderSize: MAX_HEADER_BYTES }, (req, res) => boxHandler(req, res));
  const authServer = createServer({ maxHeaderSize: MAX_HEADER_BYTES });

  let boxUrl = "";
  const tasks = new TaskRunner(ids, clock, scheduler, log);
  const permissions = new Permissions(db);
  const realtime = new Realtime(
    boxServer,
    cors,
    tasks,
    log,
    (table, id) => permissions.list(table, id).map((e) => e.userId),
    (headers) => authenticator.authenticate(headers),
  );
  const fileRoot = join(dataDir, "boxfs");
  mkdirSync(fileRoot, { recursive: true });
  const search = new SearchIndex(db);
  const replies = new ActiveReplies();
  const model = options.openaiBaseUrl
    ? openAiCompatibleModel(options.openaiBaseUrl, options.openaiModel!, process.env.OPENAI_API_KEY)
    : undefined;
  const services: BoxServices = {
    db,
    clock,
    ids,
    random,
    scheduler,
    log,
    permissions,
    storage: new ObjectStorage(join(dataDir, "storage"), db, clock, secret, () => boxUrl),
    tasks,
    events: realtime,
    health: new HealthState(),
    processing: new Processing(db, clock, ids, tasks, realtime, fileRoot, log, search),
    users,
    fileRoot,
    links: new FileLinks(secret, clock),
    uploadDir: join(dataDir, "uploads"),
    search,
    replies,
    failures: new FailureSwitch(),
    plugins: new PluginRunner(log, (pluginId) => {
      db.prepare("UPDATE plugins SET container_status = 'stopped', updated_at = ? WHERE id = ?").run(
        clock.now(),
        pluginId,
      );
    }),
    demo: options.demo ?? !fast,
  };
  const maxBodyBytes = options.maxBodyBytes ?? 32 * 1024 * 1024;
  const devRoutesOn = options.devRoutes ?? true;
  const boxApp = createBoxApp(services, {
    authenticator,
    cors,
    maxBodyBytes,
    maxUploadBytes: options.maxUploadBytes ?? 64 * 1024 * 1024,
    devRoutes: devRoutesOn,
    startedAt,
    ...(model ? { model } : {}),
  });
  boxHandler = boxApp.handler;
  authServer.on(
    "request",
    createAccountApp({
      store: accounts,
      signInTokens,
      oneTimeTokens,
      authenticator,
      router: createAccountRouter(accounts, {
        pictureAddress: (key) => services.storage.readAddress(key),
        userDeleted: (id) => forgetUser(services, id),
      }),
      cors,
      log,
      maxBodyBytes,
      devRoutes: devRoutesOn,
    }),
  );

  const shutdown = async (): Promise<void> => {
    await replies.close();
    realtime.close();
    services.processing.close();
    await tasks.close();
    await services.plugins.close();
    await Promise.all([closeServer(boxServer), closeServer(authServer)]);
    db.close();
    accounts.close();
    if (temporary) rmSync(dataDir, { recursive: true, force: true });
  };

  try {
    const [boxPort, authPort] = await Promise.all([
      listen(boxServer, options.boxPort ?? 3001, host, "The box"),
      listen(authServer, options.authPort ?? 3002, host, "The account server"),
    ]);
    boxUrl = `http://${urlHost(host)}:${boxPort}`;
    const authUrl = `http://${urlHost(host)}:${authPort}`;
    let closing: Promise<void> | undefined;
    return {
      boxUrl,
      authUrl,
      dataDir,
      clock,
      surface: boxApp.surface,
      idle: async () => {
        // A reply can start background work (a document) and background work never starts a reply.
        await replies.idle();
        await tasks.idle();
      },
      close: () => (closing ??= shutdown()),
    };
  } catch (err) {
    await shutdown();
    throw err;
  }
}
