import { randomBytes } from "node:crypto";
import { chmodSync, readFileSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";

export const SECRET_FILE = "jwt-secret";
const MIN_SECRET_LENGTH = 32;

/**
 * The HS256 key for sign-in tokens: the given setting when there is one,
 * otherwise the key file in the data directory, created (mode 0600) on first use.
 */
export function loadSigningSecret(dataDir: string, configured: string | undefined): Uint8Array {
  if (configured !== undefined && configured !== "") {
    if (configured.length < MIN_SECRET_LENGTH) {
      throw new Error(`The token secret must be at least ${MIN_SECRET_LENGTH} characters long`);
    }
    return new TextEncoder().encode(configured);
  }
  const file = join(dataDir, SECRET_FILE);
  let text: string;
  try {
    text = readFileSync(file, "utf8").trim();
    // Keep the key private even if someone loosened the file's mode.
    if ((statSync(file).mode & 0o077) !== 0) chmodSync(file, 0o600);
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== "ENOENT") throw err;
    text = randomBytes(48).toString("base64url");
    writeFileSync(file, `${text}\n`, { mode: 0o600, flag: "wx" });
  }
  if (text.length < MIN_SECRET_LENGTH) throw new Error(`The token secret in ${file} is too short`);
  return new TextEncoder().encode(text);
}
