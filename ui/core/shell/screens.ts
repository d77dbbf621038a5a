// Every screen of the route table, each loaded on first use. A screen not yet part of the build
// loads a stand-in page; its line changes to `lazy(() => import("@/<subsystem>/<Screen>"))` when it lands.
import { lazy } from "react";

const standIn = (title: string) => () => import("@/core/shell/ScreenNotAvailable").then((m) => m.notAvailable(title));

/** "/" (a new conversation) and /inter/chat/:chatId. */
export const ChatWrapper = lazy(() => import("@/chat/ChatWrapper"));
/** /inter/chat/:chatId/settings */
export const ChatSettingWrapper = lazy(standIn("Chat settings"));
/** /inter */
export const Inter = lazy(standIn("Le mie interazioni"));
/** /inter/editor */
export const CreateEditor = lazy(standIn("Nuovo documento"));
/** /inter/editor/:editorId */
export const EditorView = lazy(standIn("Editor"));
/** /inter/editor/:editorId/settings */
export const EditorSetting = lazy(standIn("Impostazioni documento"));
/** /dc */
export const DcIndex = lazy(standIn("I Miei Modelli"));
/** /dc/documentemplate/:templateId */
export const PageDocTemplate = lazy(standIn("Document Template"));
/** /dc/documentemplate/:templateId/settings */
export const PageDocTemplateSettings = lazy(standIn("Document Template Settings"));
/** /dc/documentemplate/:templateId/create */
export const CreateInvocation = lazy(standIn("Generazioni"));
/** /dc/documentemplate/:templateId/create/:generationId */
export const PageDocTemplateCreate = lazy(standIn("Generazione documento"));
/** /dc/plugins and /dc/plugin/:pluginId */
export const PagePlugIn = lazy(standIn("Strumenti"));
/** /dc/vector/:vectorId */
export const PageVector = lazy(standIn("Vector DB"));
/** /dc/vector/:vectorId/settings */
export const PageVectorSettings = lazy(standIn("Vector DB Settings"));
/** /userpage */
export const UserSettings = lazy(standIn("Impostazioni"));
