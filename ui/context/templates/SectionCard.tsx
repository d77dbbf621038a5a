// One card of the template page: the guidelines section or a content section, with its title,
// length, user input fields, prompt and key points. Cards redraw only when their own section
// changes, so typing in one prompt leaves the other cards alone.

import { FileTextIcon, ListChecksIcon, MessageSquareIcon, PinIcon, PlusIcon, Trash2Icon } from "lucide-react";
import { memo, useCallback, useEffect, useId, useState } from "react";
import { Button } from "@/components/button";
import { Card } from "@/components/card";
import { Input } from "@/components/input";
import { EditorSmall } from "./EditorSmall";
import {
  byTime,
  maxCharactersFrom,
  mentionOffers,
  MAX_MAX_CHARACTERS,
  MIN_MAX_CHARACTERS,
  type Section,
  type SectionField,
} from "./sections";

export type FieldKind = "integration" | "argumentation";

export interface SectionCardProps {
  section: Section;
  /** The content section's number; none for the guidelines section. */
  number?: number;
  /** The guidelines section's user input fields now (for mentions in every prompt). */
  guidelinesFields: () => readonly SectionField[];
  onChange: (id: string, change: (section: Section) => Section) => void;
  onDelete: (id: string) => void;
  onAddField: (id: string, kind: FieldKind) => void;
  editable: boolean;
}

function MaxCharactersField({
  value,
  onChange,
  disabled,
}: {
  value: number;
  onChange: (value: number) => void;
  disabled: boolean;
}) {
  // What is typed shows as typed; what is stored is always a whole number in range.
  const [draft, setDraft] = useState(String(value));
  const [editing, setEditing] = useState(false);
  const inputId = useId();
  useEffect(() => {
    if (!editing) setDraft(String(value));
  }, [value, editing]);
  return (
    <div className="flex flex-col gap-1.5 text-sm font-medium">
      <label htmlFor={inputId}>Maximum Characters</label>
      <div className="flex items-center gap-2">
        <Input
          id={inputId}
          type="number"
          inputMode="numeric"
          min={MIN_MAX_CHARACTERS}
          max={MAX_MAX_CHARACTERS}
          step={1}
          disabled={disabled}
          placeholder="Maximum characters for this section"
          value={draft}
          onFocus={() => setEditing(true)}
          onBlur={() => {
            setEditing(false);
            setDraft(String(value));
          }}
          onChange={(event) => {
            setDraft(event.target.value);
            const next = maxCharactersFrom(event.target.value, value);
            if (next !== value) onChange(next);
          }}
          className="max-w-40"
        />
        <span className="text-xs font-normal text-gray-500">chars</span>
      </div>
    </div>
  );
}

function FieldRows({
  title,
  subtitle,
  unit,
  rows,
  placeholder,
  addText,
  deleteLabel,
  icon,
  disabled,
  onText,
  onDelete,
  onAdd,
}: {
  title: string;
  subtitle?: string;
  unit: string;
  rows: readonly SectionField[];
  placeholder: string;
  addText: string;
  deleteLabel: string;
  icon: React.ReactNode;
  disabled: boolean;
  onText: (id: string, text: string) => void;
  onDelete: (id: string) => void;
  onAdd: () => void;
}) {
  const ordered = byTime(rows);
  return (
    <section className="flex flex-col gap-2" aria-label={title}>
      <div className="flex items-center justify-between gap-2">
        <div>
          <h4 className="flex items-center gap-1.5 text-sm font-medium">
            {icon}
            {title}
          </h4>
          {subtitle && <p className="text-xs text-gray-500">{subtitle}</p>}
        </div>
        <span className="shrink-0 rounded-full bg-gray-100 px-2 py-0.5 text-xs text-gray-600">
          {ordered.length + unit}
        </span>
      </div>
      {ordered.map((row, index) => (
        <div key={row.id} className="flex items-center gap-2" data-slot="field-row">
          <span className="w-5 shrink-0 text-right text-xs text-gray-500">{index + 1}</span>
          <Input
            value={row.name}
            placeholder={placeholder}
            aria-label={`${title} ${index + 1}`}
            disabled={disabled}
            onChange={(event) => onText(row.id, event.target.value)}
          />
          <Button
            type="button"
            variant="ghost"
            size="icon"
            aria-label={`${deleteLabel} ${index + 1}`}
            disabled={disabled}
            onClick={() => onDelete(row.id)}
          >
            <Trash2Icon aria-hidden />
          </Button>
        </div>
      ))}
      <Button type="button" variant="outline" size="sm" className="self-start" disabled={disabled} onClick={onAdd}>
        <PlusIcon aria-hidden />
        {addText}
      </Button>
    </section>
  );
}

function SectionCardView({
  section,
  number,
  guidelinesFields,
  onChange,
  onDelete,
  onAddField,
  editable,
}: SectionCardProps) {
  const id = section.id;
  const guidelines = section.top;
  const own = section.integration;
  const offers = useCallback(
    (query: string) => mentionOffers(own, guidelines ? [] : guidelinesFields(), query),
    [own, guidelines, guidelinesFields],
  );
  const setRows = (kind: FieldKind, change: (rows: SectionField[]) => SectionField[]) =>
    onChange(id, (s) => ({ ...s, [kind]: change(s[kind]) }));
  const onPrompt = useCallback((json: string) => onChange(id, (s) => ({ ...s, prompt: json })), [id, onChange]);
  const disabled = !editable;
  const titleId = useId();

  // A card out of view is not laid out or painted (`content-visibility: auto`), so typing in one of
  // a hundred sections redraws one card's worth of page; the size it last had stands in for it.
  // Nothing of a card draws outside it: the "@" list is placed on the page's body.
  return (
    <Card
      data-slot="section-card"
      data-section-id={id}
      aria-label={guidelines ? "Document Guidelines" : `Section ${number}`}
      role="group"
      className="gap-5 px-6 [contain-intrinsic-size:auto_600px] [content-visibility:auto]"
    >
      <div className="flex items-start justify-between gap-3">
        {guidelines ? (
          <div className="flex items-start gap-3">
            <span className="flex size-8 items-center justify-center rounded-md bg-violet-100 text-violet-700">
              <PinIcon className="size-4" aria-hidden />
            </span>
            <div>
              <h3 className="font-semibold">Document Guidelines</h3>
              <p className="text-sm text-gray-500">Global settings and prompts that apply to all sections</p>
            </div>
          </div>
        ) : (
          <div className="flex items-start gap-3">
            <span className="flex size-8 items-center justify-center rounded-md bg-gray-900 text-sm font-semibold text-white">
              {number}
            </span>
            <div>
              <h3 className="font-semibold">{`Section ${number}`}</h3>
              <p className="text-sm text-gray-500">Document content section</p>
            </div>
          </div>
        )}
        {!guidelines && (
          <Button type="button" variant="ghost" size="sm" disabled={disabled} onClick={() => onDelete(id)}>
            <Trash2Icon aria-hidden />
            Delete Section
          </Button>
        )}
      </div>

      <div className="grid gap-4 md:grid-cols-[minmax(0,1fr)_auto]">
        <div className="flex flex-col gap-1.5 text-sm font-medium">
          <label htmlFor={titleId}>Section Title</label>
          <Input
            id={titleId}
            value={section.name}
            disabled={disabled}
            placeholder={guidelines ? "Enter the main document title" : "Enter section title"}
            onChange={(event) => {
              const name = event.target.value;
              onChange(id, (s) => ({ ...s, name }));
            }}
          />
        </div>
        <MaxCharactersField
          value={section.maxCaracter}
          disabled={disabled}
          onChange={(maxCaracter) => onChange(id, (s) => ({ ...s, maxCaracter }))}
        />
      </div>

      <FieldRows
        title="User Input Fields"
        unit=" fields"
        rows={section.integration}
        placeholder="Enter a question for user input"
        addText="Add User Input Field"
        deleteLabel="Delete user input field"
        icon={<MessageSquareIcon className="size-4 text-gray-500" aria-hidden />}
        disabled={disabled}
        onText={(fieldId, name) =>
          setRows("integration", (rows) => rows.map((r) => (r.id === fieldId ? { ...r, name } : r)))
        }
        onDelete={(fieldId) => setRows("integration", (rows) => rows.filter((r) => r.id !== fieldId))}
        onAdd={() => onAddField(id, "integration")}
      />

      <section className="flex flex-col gap-2" aria-label={guidelines ? "Global AI Guidelines" : "Generation Prompt"}>
        <div>
          <h4 className="flex items-center gap-1.5 text-sm font-medium">
            <FileTextIcon className="size-4 text-gray-500" aria-hidden />
            {guidelines ? "Global AI Guidelines" : "Generation Prompt"}
          </h4>
          <p className="text-xs text-gray-500">
            {guidelines
              ? "Define how AI should generate content for all document"
              : "Define how AI should generate content for this section"}
          </p>
        </div>
        <EditorSmall
          value={section.prompt}
          onChange={onPrompt}
          offers={offers}
          editable={editable}
          label={guidelines ? "Global AI Guidelines" : `Generation Prompt of section ${number}`}
        />
      </section>

      <FieldRows
        title="Key Points"
        subtitle="AI will expand on these points or generate them automatically if left empty"
        unit=" points"
        rows={section.argumentation}
        placeholder="Enter an argument or key point"
        addText="Add Key Point"
        deleteLabel="Delete key point"
        icon={<ListChecksIcon className="size-4 text-gray-500" aria-hidden />}
        disabled={disabled}
        onText={(fieldId, name) =>
          setRows("argumentation", (rows) => rows.map((r) => (r.id === fieldId ? { ...r, name } : r)))
        }
        onDelete={(fieldId) => setRows("argumentation", (rows) => rows.filter((r) => r.id !== fieldId))}
        onAdd={() => onAddField(id, "argumentation")}
      />
    </Card>
  );
}

export const SectionCard = memo(SectionCardView);
