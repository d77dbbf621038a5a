// The question a sign-in link for another account asks. Loaded only when such a link arrives, so
// the dialog primitives stay out of the start-up script.

import { Button } from "@/components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import type { SessionUser } from "./session-record";

/** "Ada (ada@example.com)", or whichever of the two is known. */
function describe(user: SessionUser): string {
  const name = typeof user.name === "string" && user.name !== "" ? user.name : null;
  const email = typeof user.email === "string" && user.email !== "" ? user.email : null;
  if (name && email) return `${name} (${email})`;
  return name ?? email ?? "un altro account";
}

export default function SignInLinkConfirm({
  current,
  next,
  onAccept,
  onCancel,
}: {
  current: SessionUser;
  next: SessionUser;
  onAccept: () => void;
  onCancel: () => void;
}) {
  return (
    <Dialog open onOpenChange={(open) => !open && onCancel()}>
      <DialogContent data-slot="sign-in-link-confirm" showClose={false}>
        <DialogHeader>
          <DialogTitle>{`Accedere come ${typeof next.name === "string" && next.name !== "" ? next.name : describe(next)}?`}</DialogTitle>
          <DialogDescription>
            {`Hai già effettuato l'accesso come ${describe(current)}. Il link di accesso appena aperto è per ${describe(next)}: continuando, ${describe(current)} esce.`}
          </DialogDescription>
        </DialogHeader>
        <DialogFooter>
          <Button variant="outline" onClick={onCancel}>
            Annulla
          </Button>
          <Button onClick={onAccept}>Accedi</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
