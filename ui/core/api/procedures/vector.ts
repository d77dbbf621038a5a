// Box, group `vector`: collections, their folders and files, and the knowledge graph.

import { z } from "zod";
import { anyResult, collectionShape } from "./records";
import { optimisticChange, useOptimisticMutation, type OptimisticMutationConfig } from "../cache-patterns";
import {
  defineMutation,
  defineQuery,
  isPresentId,
  useCallMutation,
  useCallQuery,
  type CallMutationConfig,
  type CallQueryConfig,
} from "../procedure";
import type { Collection } from "./records";

export interface AddCollectionInput {
  name: string;
  desc: string;
  strategy: string;
  resume: string;
  embedding: string;
  sst: boolean;
  intent: boolean;
  isTemporary?: boolean;
}

export interface UpdateCollectionInput {
  id: string;
  name?: string | null;
  desc?: string | null;
  bio?: string | null;
  image?: string | null;
  topK?: number | null;
  folder?: string | null;
}

export interface DeleteCollectionInput {
  id: string;
  /** The collection's `embedding`, "V2" when absent; the member name is spelled so on the wire. */
  emdegging: string;
}

/** Folder check: the path given maps to its size in bytes and file count. */
export type FolderCheck = Record<string, { size?: number; file_count?: number } | undefined>;

export interface SyncFolderInput {
  folder: string;
  collection: string;
}

export interface FolderListingInput {
  collection: string;
  /** "/dataai/" + the collection id, then optionally the open sub-folder. */
  folder: string[];
}

export interface FolderListingEntry {
  id?: string | null;
  name?: string | null;
  absolutePath?: string | null;
  sizeMB?: number | null;
  isDir?: boolean | null;
  fileCount?: number | null;
  status?: string | null;
  colpaliStatus?: string | null;
  colpaliProgress?: number | null;
  graphragStatus?: string | null;
  graphragProgress?: number | null;
  parentSegments?: string[] | null;
  client_id?: string | null;
  [member: string]: unknown;
}

export interface CollectionStats {
  fileInTotal?: number;
  fileCompleted?: number;
  fileError?: number;
  filePending?: number;
  fileProcessing?: number;
}

export interface GraphStatus {
  /** "pending", "in_progress", "processing" (running) or "completed". */
  status?: string | null;
  [member: string]: unknown;
}

export interface GraphSummary {
  summary?: {
    summary_text?: string | null;
    top_entities?: unknown[] | null;
    stats?: {
      entity_type_counts?: { person?: number; organization?: number; location?: number } | null;
      relationship_count?: number | null;
    } | null;
    generated_at?: Date | string | null;
  } | null;
  [member: string]: unknown;
}

export interface StartGraphAnalysisInput {
  collectionId: string;
  forceReprocess: boolean;
}

/** One entity of a collection's knowledge graph, for the graph view. */
export interface GraphViewNode {
  id: string;
  name: string;
  type: string;
  mentions: number;
}

/** A weighted relation between two entities, with the sentences joining them. */
export interface GraphViewEdge {
  source: string;
  target: string;
  weight: number;
  sentences?: string[];
}

export interface GraphViewData {
  nodes: GraphViewNode[];
  edges: GraphViewEdge[];
}

export const vectorApi = {
  getAll: defineQuery<void, Collection[]>("vector.getAll", z.array(collectionShape)),
  getAllWithTemporary: defineQuery<void, Collection[]>("vector.getAllWithTemporary", z.array(collectionShape)),
  get: defineQuery<string, Collection>("vector.get", collectionShape.nullish(), { accepts: isPresentId }),
  /** Fails with `NoIdentifierError` when the answer has no `id`. */
  add: defineMutation<AddCollectionInput, Collection>("vector.add", collectionShape, { answersWithId: true }),
  update: defineMutation<UpdateCollectionInput, unknown>("vector.update", anyResult),
  /** Answers "ok" when deleted; anything else is a refusal (see `isCollectionDeleted`). */
  delete: defineMutation<DeleteCollectionInput, unknown>("vector.delete", anyResult),
  checkfolder: defineMutation<string, FolderCheck>(
    "vector.checkfolder",
    z.record(z.string(), z.looseObject({ size: z.number().optional(), file_count: z.number().optional() }).optional()),
  ),
  syncFolder: defineMutation<SyncFolderInput, unknown>("vector.syncFolder", anyResult),
  getFolderAndFile: defineQuery<FolderListingInput, FolderListingEntry[]>(
    "vector.getFolderAndFile",
    z.array(
      z.looseObject({
        id: z.string().nullish(),
        name: z.string().nullish(),
        absolutePath: z.string().nullish(),
        isDir: z.boolean().nullish(),
      }),
    ),
  ),
  getStats: defineQuery<string, CollectionStats>(
    "vector.getStats",
    z.looseObject({
      fileInTotal: z.number().optional(),
      fileCompleted: z.number().optional(),
      fileError: z.number().optional(),
      filePending: z.number().optional(),
      fileProcessing: z.number().optional(),
    }),
  ),
  getGraphRAGStatus: defineQuery<string, GraphStatus>(
    "vector.getGraphRAGStatus",
    z.looseObject({ status: z.string().nullish() }),
  ),
  getGraphRAGSummary: defineQuery<string, GraphSummary>(
    "vector.getGraphRAGSummary",
    z.looseObject({
      summary: z
        .looseObject({ summary_text: z.string().nullish(), top_entities: z.array(z.unknown()).nullish() })
        .nullish(),
    }),
  ),
  startGraphRAGAnalysis: defineMutation<StartGraphAnalysisInput, unknown>("vector.startGraphRAGAnalysis", anyResult),
  /**
   * A short-lived address that opens a listed file (its `absolutePath`) in the user's browser or
   * viewer, which send no header: a procedure of ours.
   */
  fileAddress: defineMutation<{ path: string }, { url: string }>(
    "vector.fileAddress",
    z.looseObject({ url: z.string() }),
  ),
  /** The whole graph, for the graph view: a procedure of ours, which a box may lack. */
  getGraphRAGGraph: defineQuery<string, GraphViewData>(
    "vector.getGraphRAGGraph",
    z.looseObject({
      nodes: z.array(z.looseObject({ id: z.string(), name: z.string(), type: z.string(), mentions: z.number() })),
      edges: z.array(
        z.looseObject({
          source: z.string(),
          target: z.string(),
          weight: z.number(),
          sentences: z.array(z.string()).optional(),
        }),
      ),
    }),
  ),
} as const;

export function isCollectionDeleted(result: unknown): boolean {
  return result === "ok";
}

export function useVectorGetAll<TData = Collection[]>(config?: CallQueryConfig<Collection[], TData>) {
  return useCallQuery(vectorApi.getAll, undefined, config);
}

export function useVectorGetAllWithTemporary<TData = Collection[]>(config?: CallQueryConfig<Collection[], TData>) {
  return useCallQuery(vectorApi.getAllWithTemporary, undefined, config);
}

export function useVectorGet<TData = Collection>(
  id: string | null | undefined,
  config?: CallQueryConfig<Collection, TData>,
) {
  return useCallQuery(vectorApi.get, id ?? "", config);
}

/** Plain creation; the hub and chat settings use `useTemporaryRecordMutation` with `vector.getAll`. */
export function useVectorAdd(config?: CallMutationConfig<AddCollectionInput, Collection>) {
  return useCallMutation(vectorApi.add, config);
}

/** Plain update; the collection page's rename makes it optimistic with `useOptimisticMutation`. */
export function useVectorUpdate(config?: CallMutationConfig<UpdateCollectionInput, unknown>) {
  return useCallMutation(vectorApi.update, config);
}

/** Optimistic removal from `vector.getAll`; the list is read again when settled. */
export function useVectorDelete(config?: OptimisticMutationConfig<DeleteCollectionInput, unknown>) {
  return useOptimisticMutation(
    vectorApi.delete,
    ({ id }) => [optimisticChange(vectorApi.getAll, undefined, (old) => old.filter((c) => c.id !== id))],
    config,
  );
}

export function useVectorCheckfolder(config?: CallMutationConfig<string, FolderCheck>) {
  return useCallMutation(vectorApi.checkfolder, config);
}

export function useVectorSyncFolder(config?: CallMutationConfig<SyncFolderInput, unknown>) {
  return useCallMutation(vectorApi.syncFolder, config);
}

export function useVectorGetFolderAndFile<TData = FolderListingEntry[]>(
  input: FolderListingInput,
  config?: CallQueryConfig<FolderListingEntry[], TData>,
) {
  return useCallQuery(vectorApi.getFolderAndFile, input, config);
}

export function useVectorGetStats<TData = CollectionStats>(
  collectionId: string,
  config?: CallQueryConfig<CollectionStats, TData>,
) {
  return useCallQuery(vectorApi.getStats, collectionId, config);
}

/** The analysis card polls it: `{ refetchInterval: 5000 }` (not in the background by default). */
export function useVectorGetGraphRAGStatus<TData = GraphStatus>(
  collectionId: string,
  config?: CallQueryConfig<GraphStatus, TData>,
) {
  return useCallQuery(vectorApi.getGraphRAGStatus, collectionId, config);
}

/** Load it only once the status is "completed": `{ enabled: status === "completed" }`. */
export function useVectorGetGraphRAGSummary<TData = GraphSummary>(
  collectionId: string,
  config?: CallQueryConfig<GraphSummary, TData>,
) {
  return useCallQuery(vectorApi.getGraphRAGSummary, collectionId, config);
}

export function useVectorStartGraphRAGAnalysis(config?: CallMutationConfig<StartGraphAnalysisInput, unknown>) {
  return useCallMutation(vectorApi.startGraphRAGAnalysis, config);
}
