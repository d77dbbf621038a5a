export { startDevbox, type Devbox, type DevboxOptions } from "./devbox.js";
export { DEFAULT_ORIGINS } from "./http/cors.js";
export { encodeEnvelope, decodeEnvelope } from "./wire/envelope.js";
export { servedProcedures, type ProcedureKind } from "./catalog.js";
