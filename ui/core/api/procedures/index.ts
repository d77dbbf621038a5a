// Every procedure group the client calls, by group name.

import { artifactStateApi } from "./artifact-state";
import { authUserApi } from "./auth-user";
import { chatApi } from "./chat";
import { docTemplateApi } from "./doc-template";
import { docTemplateInvocationApi } from "./doc-template-invocation";
import { editorApi } from "./editor";
import { interactionApi } from "./interaction";
import { modelApi } from "./model";
import { plugInApi } from "./plug-in";
import { storageApi } from "./storage";
import { userApi } from "./user";
import { vectorApi } from "./vector";

export const procedureCatalog = {
  "auth.user": authUserApi,
  chat: chatApi,
  artifactState: artifactStateApi,
  editor: editorApi,
  model: modelApi,
  vector: vectorApi,
  docTemplate: docTemplateApi,
  docTemplateInvocation: docTemplateInvocationApi,
  interaction: interactionApi,
  plugIn: plugInApi,
  user: userApi,
  storage: storageApi,
} as const;
