// Records as the client reads them from its two servers. Only the fields the client reads or
// writes are named; a server may send more. Dates arrive as Date values of the envelope.

import { z } from "zod";

/** Tool switches, per user (defaults) and per chat. */
export interface ToolFlags {
  webSearch: boolean;
  addAReasoningStep: boolean;
  getWeather: boolean;
  calculate: boolean;
  fetch: boolean;
  plugins: boolean;
  artifact: boolean;
}

export interface User {
  id: string;
  name?: string | null;
  email?: string | null;
  /** Picture address. */
  image?: string | null;
  /** The user's box base address. */
  boxAdress?: string | null;
  /** The company-wide box address lives in `company.boxAdress`. */
  company?: { boxAdress?: string | null } | null;
  shared?: boolean | null;
  experimental?: boolean | null;
}

/** A user as listed by searches and permission views. */
export type UserSummary = Pick<User, "id" | "name" | "email" | "image">;

export interface Chat {
  id: string;
  name?: string | null;
  /** 0 when absent. */
  color?: number | null;
  modelId?: string | null;
  /** Collections given to the chat as context. */
  vectorId?: string[] | null;
  /** Text added to the assistant's instructions. */
  personality?: string | null;
  toolSettings?: Partial<ToolFlags> | null;
  createdAt?: Date;
  updatedAt?: Date;
}

export type ChatSummary = Pick<Chat, "id" | "name" | "createdAt" | "updatedAt">;

/** A stored message as `chat.getMessage` returns it; the conversation subsystem reads the rest. */
export interface StoredMessage {
  id: string;
  role: string;
  content: string;
  createdAt?: Date | string;
  parts?: unknown[];
  [member: string]: unknown;
}

export interface EditorDocument {
  id: string;
  name?: string | null;
  /** The document as HTML text. */
  data?: string | null;
  /** HTML to start from while `data` is empty. */
  templateContent?: string | null;
  modelId?: string | null;
  createdAt?: Date;
  updatedAt?: Date;
}

export type EditorSummary = Pick<EditorDocument, "id" | "name" | "createdAt" | "updatedAt">;

export interface Model {
  id: string;
  name?: string | null;
  desc?: string | null;
}

export interface Collection {
  id: string;
  name?: string | null;
  desc?: string | null;
  bio?: string | null;
  /** Storage key of the picture. */
  image?: string | null;
  /** Address to show the picture from. */
  imageLink?: string | null;
  /** 6 when absent. */
  topK?: number | null;
  /** Synchronised folder path. */
  folder?: string | null;
  /** For example "V3B", "V3S". */
  embedding?: string | null;
  strategy?: "DOCUMENT" | "CHUNK" | string | null;
  resume?: "NONE" | "MEDIUM" | string | null;
  sst?: boolean | null;
  intent?: boolean | null;
  isTemporary?: boolean | null;
  createdAt?: Date;
  updatedAt?: Date;
}

export interface TemplateSection {
  id: string;
  position?: number | null;
  documentTemplateId?: string | null;
  modelId?: string | null;
  name?: string | null;
  top?: boolean | null;
  time?: unknown;
  /** 1000 by default. */
  maxCaracter?: number | null;
  prompt?: string | null;
  argumentation?: unknown[] | null;
  integration?: unknown[] | null;
}

export interface DocumentTemplate {
  id: string;
  name?: string | null;
  desc?: string | null;
  image?: string | null;
  chunkLenght?: number | null;
  topK?: number | null;
  ridondanza?: number | null;
  filter?: number | null;
  sectionGroups?: TemplateSection[] | null;
  createdAt?: Date;
  updatedAt?: Date;
}

export interface Invocation {
  id: string;
  userId?: string | null;
  name?: string | null;
  argument?: unknown;
  response?: unknown;
  generationId?: string | null;
}

export interface PermissionEntry {
  userId: string;
  editor?: boolean | null;
  owner?: boolean | null;
}

export interface InstalledPlugin {
  id: string;
  name?: string | null;
  desc?: string | null;
  enabled?: boolean | null;
  /** "mcp-plugin". */
  type?: string | null;
  containerStatus?: string | null;
  mcpConfig?: { type?: string; serverName?: string; configSchema?: unknown; [member: string]: unknown } | null;
  metadata?: Record<string, unknown> | null;
}

export interface RegistryPlugin {
  id: string;
  name?: string | null;
  description?: string | null;
  author?: string | null;
  icon?: string | null;
  tags?: string[] | null;
  downloads?: number | null;
  /** Bytes. */
  size?: number | null;
  featured?: boolean | null;
  configSchema?: unknown;
}

export interface Interaction {
  id: string;
  name?: string | null;
  /** "chat" for a conversation, anything else an editor document. */
  type: string;
  loved?: boolean | null;
  /** Client route that opens it. */
  link?: string | null;
}

// ---- the shapes the client checks every result against ----
//
// A result that does not fit its procedure's shape fails that call (see `procedure.ts`), so no
// screen ever renders a value of the wrong kind. The shapes name what the client reads; members it
// does not read may hold anything, and a record may carry members not named here.

/** A date as the envelope gives it, or its text. */
export const whenShape = z.union([z.date(), z.string()]).nullish();
const text = z.string().nullish();
const count = z.number().nullish();
const flag = z.boolean().nullish();
const id = z.string().min(1);

export const toolFlagsShape = z.looseObject({
  webSearch: flag,
  addAReasoningStep: flag,
  getWeather: flag,
  calculate: flag,
  fetch: flag,
  plugins: flag,
  artifact: flag,
});

export const userShape = z.looseObject({
  id,
  name: text,
  email: text,
  image: text,
  boxAdress: text,
  company: z.looseObject({ boxAdress: text }).nullish(),
  shared: flag,
  experimental: flag,
});

export const userSummaryShape = z.looseObject({ id, name: text, email: text, image: text });

export const chatShape = z.looseObject({
  id,
  name: text,
  color: count,
  modelId: text,
  vectorId: z.array(z.string()).nullish(),
  personality: text,
  toolSettings: toolFlagsShape.partial().nullish(),
  createdAt: whenShape,
  updatedAt: whenShape,
});

/**
 * A stored message: its own members are checked, its parts only for being a list, since one part
 * the conversation cannot read is shown as unreadable inside its message, not as a failed read.
 */
export const storedMessageShape = z.looseObject({
  id,
  role: z.string(),
  content: z.string().nullish(),
  createdAt: whenShape,
  parts: z.array(z.unknown()).nullish(),
});

export const editorDocumentShape = z.looseObject({
  id,
  name: text,
  data: text,
  templateContent: text,
  modelId: text,
  createdAt: whenShape,
  updatedAt: whenShape,
});

export const modelShape = z.looseObject({ id, name: text, desc: text });

export const collectionShape = z.looseObject({
  id,
  name: text,
  desc: text,
  bio: text,
  image: text,
  imageLink: text,
  topK: count,
  folder: text,
  embedding: text,
  strategy: text,
  resume: text,
  sst: flag,
  intent: flag,
  isTemporary: flag,
  createdAt: whenShape,
  updatedAt: whenShape,
});

export const templateSectionShape = z.looseObject({
  id,
  position: count,
  documentTemplateId: text,
  modelId: text,
  name: text,
  top: flag,
  maxCaracter: count,
  prompt: text,
  argumentation: z.array(z.unknown()).nullish(),
  integration: z.array(z.unknown()).nullish(),
});

export const documentTemplateShape = z.looseObject({
  id,
  name: text,
  desc: text,
  image: text,
  chunkLenght: count,
  topK: count,
  ridondanza: count,
  filter: count,
  sectionGroups: z.array(templateSectionShape).nullish(),
  createdAt: whenShape,
  updatedAt: whenShape,
});

export const invocationShape = z.looseObject({ id, userId: text, name: text, generationId: text });

export const permissionEntryShape = z.looseObject({ userId: id, editor: flag, owner: flag });

export const installedPluginShape = z.looseObject({
  id,
  name: text,
  desc: text,
  enabled: flag,
  type: text,
  containerStatus: text,
  mcpConfig: z.looseObject({ type: z.string().optional(), serverName: z.string().optional() }).nullish(),
  metadata: z.record(z.string(), z.unknown()).nullish(),
});

export const registryPluginShape = z.looseObject({
  id,
  name: text,
  description: text,
  author: text,
  icon: text,
  tags: z.array(z.string()).nullish(),
  downloads: count,
  size: count,
  featured: flag,
});

export const interactionShape = z.looseObject({
  id,
  name: text,
  type: z.string(),
  loved: flag,
  link: text,
});

/** Any result: for changes whose answer the client does not read. */
export const anyResult = z.unknown();

/** A record carrying its identifier. */
export const withIdShape = z.looseObject({ id });
