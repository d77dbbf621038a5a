import type { UserDirectory } from "../account/authenticate.js";
import type { Clock, Scheduler } from "../clock.js";
import type { Db } from "../db.js";
import type { ActiveReplies } from "./assistant/replies.js";
import type { FailureSwitch } from "./failures.js";
import type { FileLinks } from "./fileLinks.js";
import type { LogSink } from "../log.js";
import type { IdFactory, Random } from "../random.js";
import type { HealthState } from "./health.js";
import type { Permissions } from "./permissions.js";
import type { PluginRunner } from "./plugins/runner.js";
import type { Processing } from "./processing.js";
import type { BoxEvents } from "./realtime.js";
import type { SearchIndex } from "./search.js";
import type { ObjectStorage } from "./storage.js";
import type { TaskRunner } from "./tasks.js";

/** Everything the box's procedures and routes work with, built once per devbox. */
export interface BoxServices {
  readonly db: Db;
  readonly clock: Clock;
  readonly ids: IdFactory;
  readonly random: Random;
  readonly scheduler: Scheduler;
  readonly log: LogSink;
  readonly permissions: Permissions;
  readonly storage: ObjectStorage;
  readonly tasks: TaskRunner;
  readonly events: BoxEvents;
  readonly health: HealthState;
  readonly processing: Processing;
  readonly users: UserDirectory;
  /** The box's own file tree: collections live under <root>/dataai/<collection id>. */
  readonly fileRoot: string;
  /** Signed addresses of collection files, for opening them outside the interface. */
  readonly links: FileLinks;
  /** Where files attached to chats are kept. */
  readonly uploadDir: string;
  /** Full-text index of the text extracted from collection files. */
  readonly search: SearchIndex;
  /** Chat and copilot replies being streamed. */
  readonly replies: ActiveReplies;
  /** Failures armed for tests through /dev/fail. */
  readonly failures: FailureSwitch;
  /** The processes of started plugins. */
  readonly plugins: PluginRunner;
  /** Seeds sample content for users seen for the first time. */
  readonly demo: boolean;
}
