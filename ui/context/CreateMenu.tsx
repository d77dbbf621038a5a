// The hub's create menu: a new folder (vector collection) or a new document template. An entry is
// inert while its kind is being created.

import type { ReactNode } from "react";
import { FileTextIcon, FolderIcon, Loader2Icon } from "lucide-react";
import {
  DropdownMenu,
  DropdownMenuContent,
  DropdownMenuItem,
  DropdownMenuSeparator,
  DropdownMenuTrigger,
} from "@/components/dropdown-menu";
import { useLanguage } from "@/core/i18n/useLanguage";

export interface CreateMenuProps {
  onCreateDocumentTemplate: () => void;
  onCreateVector: () => void;
  documentTemplateCreationLoading: boolean;
  vectorCreationLoading: boolean;
  open: boolean;
  onOpenChange: (open: boolean) => void;
  /** The button that opens the menu. */
  children: ReactNode;
}

/** The create button's text: what is being created, if anything. */
export function createButtonLabel(vectorCreationLoading: boolean, documentTemplateCreationLoading: boolean): string {
  if (vectorCreationLoading && documentTemplateCreationLoading) return "Creating...";
  if (vectorCreationLoading) return "Creating folder...";
  if (documentTemplateCreationLoading) return "Creating template...";
  return "Create";
}

function Entry({
  icon,
  title,
  description,
  busyTitle,
  busy,
  onSelect,
}: {
  icon: ReactNode;
  title: string;
  description: string;
  busyTitle: string;
  busy: boolean;
  onSelect: () => void;
}) {
  return (
    <DropdownMenuItem disabled={busy} onSelect={onSelect} className="items-start gap-3 p-3">
      <span className="mt-0.5 flex size-8 shrink-0 items-center justify-center rounded-lg bg-gray-100 text-gray-700">
        {busy ? <Loader2Icon className="animate-spin" aria-hidden /> : icon}
      </span>
      <span className="flex min-w-0 flex-col">
        <span className="font-medium text-gray-900">{busy ? busyTitle : title}</span>
        {!busy && <span className="text-xs text-gray-500">{description}</span>}
      </span>
    </DropdownMenuItem>
  );
}

export function CreateMenu({
  onCreateDocumentTemplate,
  onCreateVector,
  documentTemplateCreationLoading,
  vectorCreationLoading,
  open,
  onOpenChange,
  children,
}: CreateMenuProps) {
  const dictionary = useLanguage();
  return (
    <DropdownMenu open={open} onOpenChange={onOpenChange}>
      <DropdownMenuTrigger asChild>{children}</DropdownMenuTrigger>
      <DropdownMenuContent align="end" className="w-80" data-slot="create-menu">
        <Entry
          icon={<FolderIcon aria-hidden />}
          title="Folder"
          description="Store and search documents with AI"
          busyTitle="Creating folder..."
          busy={vectorCreationLoading}
          onSelect={onCreateVector}
        />
        <DropdownMenuSeparator />
        <Entry
          icon={<FileTextIcon aria-hidden />}
          title={dictionary.dc.create.documentTemplate}
          description={dictionary.dc.create.documentTemplateDescription}
          busyTitle="Creating template..."
          busy={documentTemplateCreationLoading}
          onSelect={onCreateDocumentTemplate}
        />
      </DropdownMenuContent>
    </DropdownMenu>
  );
}
