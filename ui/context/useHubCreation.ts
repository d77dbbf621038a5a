// Creating a collection or a document template from the hub: a provisional record shows in the
// list at once, the box's answer replaces it (or it goes again), and the new record opens.

import { useCallback } from "react";
import { useNavigate } from "react-router";
import { NoIdentifierError } from "@/core/api/errors";
import { useTemporaryRecordMutation } from "@/core/api/cache-patterns";
import {
  docTemplateApi,
  type AddTemplateInput,
  type DocumentTemplateSummary,
} from "@/core/api/procedures/doc-template";
import type { Collection } from "@/core/api/procedures/records";
import { vectorApi, type AddCollectionInput } from "@/core/api/procedures/vector";
import { toast } from "@/core/shell/toast";
import { NEW_TEMPLATE, newCollectionInput } from "./hub";

export const FOLDER_TOAST_ID = "folder-creation";

export interface HubCreation {
  onCreateVector: () => void;
  onCreateDocumentTemplate: () => void;
  vectorCreationLoading: boolean;
  documentTemplateCreationLoading: boolean;
}

function stamped<T>(input: T): T & { createdAt: Date; updatedAt: Date } {
  const now = new Date();
  return { ...input, createdAt: now, updatedAt: now };
}

export function useHubCreation(): HubCreation {
  const navigate = useNavigate();

  const addVector = useTemporaryRecordMutation<AddCollectionInput, Collection>(
    vectorApi.add,
    vectorApi.getAll,
    (input) => stamped(input),
    {
      onSuccess: (created) => {
        toast.success("Folder created successfully!", { id: FOLDER_TOAST_ID });
        void navigate(`/dc/vector/${created.id}`);
      },
      onError: (error) => {
        const text = error instanceof NoIdentifierError ? "Something went wrong" : "Failed to create folder";
        toast.error(text, { id: FOLDER_TOAST_ID });
      },
    },
  );

  const addTemplate = useTemporaryRecordMutation<AddTemplateInput, DocumentTemplateSummary>(
    docTemplateApi.add,
    docTemplateApi.getAll,
    (input) => stamped(input),
    {
      onSuccess: (created) => void navigate(`/dc/documentemplate/${created.id}`),
      onError: (error) => {
        toast.error(error instanceof NoIdentifierError ? "Qualcosa non va " : "Failed to create document template");
      },
    },
  );

  const vectorPending = addVector.isPending;
  const templatePending = addTemplate.isPending;
  const { mutate: mutateVector } = addVector;
  const { mutate: mutateTemplate } = addTemplate;

  const onCreateVector = useCallback(() => {
    if (vectorPending) return;
    toast.loading("Creating new folder...", { id: FOLDER_TOAST_ID });
    mutateVector(newCollectionInput());
  }, [vectorPending, mutateVector]);

  const onCreateDocumentTemplate = useCallback(() => {
    if (templatePending) return;
    mutateTemplate(NEW_TEMPLATE);
  }, [templatePending, mutateTemplate]);

  return {
    onCreateVector,
    onCreateDocumentTemplate,
    vectorCreationLoading: vectorPending,
    documentTemplateCreationLoading: templatePending,
  };
}
