// Every screen of the route table, each loaded on first use. ui/core imports no subsystem: the
// application's entry (ui/screens.ts) tells where each subsystem's screen comes from with
// `provideScreens` before the first render. A screen nobody provides loads a stand-in page.
import { lazy, type ComponentType } from "react";

export interface ScreenModule {
  default: ComponentType;
}

export type ScreenLoader = () => Promise<ScreenModule>;

const provided = new Map<string, ScreenLoader>();

/** Where screens come from, by the name they have in this table. */
export function provideScreens(loaders: Record<string, ScreenLoader>): void {
  for (const [name, load] of Object.entries(loaders)) provided.set(name, load);
}

const standIn = (title: string) => () => import("@/core/shell/ScreenNotAvailable").then((m) => m.notAvailable(title));

/** The screen `name` as provided, or the stand-in titled `title`; looked up when first shown. */
const screen = (name: string, title: string) => lazy(() => (provided.get(name) ?? standIn(title))());

/** "/" (a new conversation) and /inter/chat/:chatId. */
export const ChatWrapper = screen("ChatWrapper", "Chat");
/** /inter/chat/:chatId/settings */
export const ChatSettingWrapper = screen("ChatSettingWrapper", "Chat settings");
/** /inter */
export const Inter = screen("Inter", "Le mie interazioni");
/** /inter/editor */
export const CreateEditor = screen("CreateEditor", "Nuovo documento");
/** /inter/editor/:editorId */
export const EditorView = screen("EditorView", "Editor");
/** /inter/editor/:editorId/settings */
export const EditorSetting = screen("EditorSetting", "Impostazioni documento");
/** /dc */
export const DcIndex = screen("DcIndex", "I Miei Modelli");
/** /dc/documentemplate/:templateId */
export const PageDocTemplate = screen("PageDocTemplate", "Document Template");
/** /dc/documentemplate/:templateId/settings */
export const PageDocTemplateSettings = screen("PageDocTemplateSettings", "Document Template Settings");
/** /dc/documentemplate/:templateId/create */
export const CreateInvocation = screen("CreateInvocation", "Generazioni");
/** /dc/documentemplate/:templateId/create/:generationId */
export const PageDocTemplateCreate = screen("PageDocTemplateCreate", "Generazione documento");
/** /dc/plugins and /dc/plugin/:pluginId */
export const PagePlugIn = screen("PagePlugIn", "Strumenti");
/** /dc/vector/:vectorId */
export const PageVector = screen("PageVector", "Vector DB");
/** /dc/vector/:vectorId/settings */
export const PageVectorSettings = screen("PageVectorSettings", "Vector DB Settings");
/** /userpage */
export const UserSettings = screen("UserSettings", "Impostazioni");
