import { router } from "../../wire/trpc.js";
import type { BoxServices } from "../services.js";
import { artifactStateRouter, chatRouter } from "./chat.js";
import { docTemplateInvocationRouter, docTemplateRouter } from "./docTemplate.js";
import { editorRouter, modelRouter } from "./editor.js";
import { interactionRouter } from "./interaction.js";
import { plugInRouter } from "./plugIn.js";
import { storageRouter, userRouter } from "./user.js";
import { vectorRouter } from "./vector.js";

/** Every procedure the box answers, grouped as the interface calls them. */
export function createBoxRouter(s: BoxServices) {
  return router({
    chat: chatRouter(s),
    artifactState: artifactStateRouter(s),
    editor: editorRouter(s),
    model: modelRouter(s),
    vector: vectorRouter(s),
    docTemplate: docTemplateRouter(s),
    docTemplateInvocation: docTemplateInvocationRouter(s),
    interaction: interactionRouter(s),
    plugIn: plugInRouter(s),
    user: userRouter(s),
    storage: storageRouter(s),
  });
}

export type BoxRouter = ReturnType<typeof createBoxRouter>;
