import { z } from "zod";
import { fail, procedure, router } from "../wire/trpc.js";
import type { AccountStore, User } from "./store.js";

export interface AccountHooks {
  /** The address that shows a stored picture, or undefined when nothing is stored under the key. */
  pictureAddress(key: string): string | undefined;
  /** Called after an account is deleted, so the box can drop what the user owned. */
  userDeleted(userId: string): void;
}

const id = z.string().trim().min(1).max(128);
const boxAddress = z
  .string()
  .trim()
  .max(2048)
  .refine((text) => {
    try {
      const url = new URL(text);
      return url.protocol === "http:" || url.protocol === "https:";
    } catch {
      return false;
    }
  }, "must be an http or https address");

const profileForm = z.object({
  id,
  name: z.string().trim().min(2, "Name must be at least 2 characters").max(50, "Name must be less than 50 characters"),
  shared: z.boolean(),
  experimental: z.boolean(),
  boxAdress: z.string().max(2048).optional(),
  emailNotifications: z.boolean().optional(),
  pushNotifications: z.boolean().optional(),
  soundEnabled: z.boolean().optional(),
  theme: z.enum(["light", "dark", "system"]).optional(),
  fontSize: z.enum(["small", "medium", "large"]).optional(),
  enableShortcuts: z.boolean().optional(),
  imageKey: z.string().max(1024).optional(),
  image: z.string().max(4096).nullable().optional(),
});

const PREFERENCE_KEYS = [
  "emailNotifications",
  "pushNotifications",
  "soundEnabled",
  "theme",
  "fontSize",
  "enableShortcuts",
] as const;

function publicUser(user: User): { id: string; name: string; email: string; image: string | null } {
  return { id: user.id, name: user.name, email: user.email, image: user.image };
}

/** The `auth.user` procedures of the account server. */
export function createAccountRouter(store: AccountStore, hooks: AccountHooks) {
  const me = (userId: string): User =>
    store.getUser(userId) ?? fail("UNAUTHORIZED", "The signed-in user no longer exists");

  const user = router({
    getUser: procedure.query(({ ctx }) => me(ctx.user.id)),

    getBoxAdress: procedure.query(({ ctx }) => me(ctx.user.id).boxAdress),

    updateboxAdress: procedure.input(boxAddress).mutation(({ ctx, input }) => {
      store.updateProfile(ctx.user.id, { boxAdress: input.replace(/\/+$/, "") });
      return { boxAdress: me(ctx.user.id).boxAdress };
    }),

    getLanguage: procedure.query(({ ctx }) => ({ language: me(ctx.user.id).language })),

    updateLanguage: procedure.input(z.object({ language: z.string().trim().max(16) })).mutation(({ ctx, input }) => {
      store.updateProfile(ctx.user.id, { language: input.language });
      return { language: input.language };
    }),

    updateUser: procedure.input(profileForm).mutation(({ ctx, input }) => {
      if (input.id !== ctx.user.id) fail("FORBIDDEN", "You can only change your own profile");
      let image: string | null | undefined;
      if (input.imageKey !== undefined && input.imageKey !== "") {
        if (!input.imageKey.startsWith("userImage/"))
          fail("BAD_REQUEST", "A profile picture must be stored under userImage/");
        image =
          hooks.pictureAddress(input.imageKey) ?? fail("BAD_REQUEST", "No uploaded picture is stored under that key");
      }
      const preferences: Record<string, unknown> = {};
      for (const key of PREFERENCE_KEYS) if (input[key] !== undefined) preferences[key] = input[key];
      return store.updateProfile(ctx.user.id, {
        name: input.name,
        shared: input.shared,
        experimental: input.experimental,
        preferences,
        ...(image !== undefined ? { image } : {}),
      });
    }),

    deleteUser: procedure.input(z.union([id, z.object({ id })])).mutation(({ ctx, input }) => {
      const target = typeof input === "string" ? input : input.id;
      if (target !== ctx.user.id) fail("FORBIDDEN", "You can only delete your own account");
      store.deleteUser(target);
      hooks.userDeleted(target);
      return { id: target };
    }),

    getUsers: procedure.input(z.array(id).max(500)).query(({ input }) => store.getUsers(input).map(publicUser)),

    searchUsers: procedure
      .input(
        z.object({ id: z.string().max(128), query: z.string().max(200), yet: z.array(z.string().max(128)).max(1000) }),
      )
      .mutation(({ input }) => store.searchUsers(input.query.trim(), input.yet, 20).map(publicUser)),
  });

  return router({ auth: router({ user }) });
}

export type AccountRouter = ReturnType<typeof createAccountRouter>;
