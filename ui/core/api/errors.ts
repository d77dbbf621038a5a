// Failures the client decides by itself, before or after a call; trying again cannot change them,
// so the cache never retries them.

export class FinalCallError extends Error {}

/** A call whose input fails the procedure's enabling condition; nothing is sent. */
export class RefusedCallError extends FinalCallError {
  constructor(path: string) {
    super(`${path} was not called: its input lacks the identifiers it needs`);
    this.name = "RefusedCallError";
  }
}

/** A creation answered with a record that has no `id`. */
export class NoIdentifierError extends FinalCallError {
  constructor(path: string) {
    super(`${path} answered without an id`);
    this.name = "NoIdentifierError";
  }
}

/** A result that does not have the shape its procedure answers with. */
export class MalformedResultError extends FinalCallError {
  constructor(path: string) {
    super(`La risposta a ${path} non è leggibile.`);
    this.name = "MalformedResultError";
  }
}
