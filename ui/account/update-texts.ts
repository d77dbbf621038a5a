// What the update card says about a failed check: the host rejects with plain texts, and the card
// picks its words by what they contain.

export const UP_TO_DATE_TEXT = "You're running the latest version of Orvanta.";

/** The failure as text: its message, or the failure itself converted to text. */
export function failureText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (failure !== null && typeof failure === "object" && "message" in failure && typeof failure.message === "string")
    return failure.message;
  return String(failure);
}

function knownCause(errorText: string): string | null {
  if (errorText.includes("Could not fetch"))
    return "Unable to connect to update server. Please check your internet connection.";
  if (errorText.includes("Updater not available")) return "Update checking is not available in this build.";
  return null;
}

/** The description of the "Update Check Failed" toast. */
export function checkFailedToastText(errorText: string): string {
  return knownCause(errorText) ?? "Could not check for updates. Please try again later.";
}

/** The text of the red box under the card's row. */
export function checkFailedBoxText(errorText: string): string {
  return knownCause(errorText) ?? "An unexpected error occurred. Please try again later.";
}
