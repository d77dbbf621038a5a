// "Extract Template from Document": the documents, the options and the progress of the box's work.

import { ChevronDownIcon, FileIcon, Loader2Icon, SparklesIcon, UploadIcon, XIcon } from "lucide-react";
import { useId } from "react";
import { useDropzone } from "react-dropzone";
import { Button } from "@/components/button";
import { Card } from "@/components/card";
import { Input } from "@/components/input";
import { Progress } from "@/components/progress";
import { cn } from "@/components/utils";
import { EXTRACTION_TYPES, type ExtractionType } from "./extraction";
import type { TemplateExtraction } from "./useTemplateExtraction";

const ACCEPT = {
  "application/pdf": [".pdf"],
  "application/vnd.openxmlformats-officedocument.wordprocessingml.document": [".docx"],
  "application/msword": [".doc"],
  "application/vnd.ms-powerpoint": [".ppt"],
  "application/vnd.openxmlformats-officedocument.presentationml.presentation": [".pptx"],
  "image/png": [".png"],
  "image/jpeg": [".jpg", ".jpeg"],
};

export function ExtractionPanel({ extraction }: { extraction: TemplateExtraction }) {
  const { running, files, progress, options, advanced } = extraction;
  const ids = useId();
  const { getRootProps, getInputProps, isDragActive } = useDropzone({
    accept: ACCEPT,
    multiple: true,
    disabled: running,
    onDrop: (accepted) => extraction.addFiles(accepted),
  });

  return (
    <Card data-slot="extraction-panel" role="region" aria-label="Extract Template from Document" className="gap-4 px-6">
      <div className="flex items-start justify-between gap-3">
        <div>
          <h2 className="flex items-center gap-2 font-semibold">
            <SparklesIcon className="size-4 text-violet-600" aria-hidden />
            Extract Template from Document
          </h2>
          <p className="text-sm text-gray-500">
            The box reads your existing documents and writes the template&apos;s sections from them.
          </p>
        </div>
        <Button
          type="button"
          variant="ghost"
          size="icon"
          aria-label="Close"
          disabled={running}
          onClick={extraction.close}
        >
          <XIcon aria-hidden />
        </Button>
      </div>

      {running ? (
        <div data-slot="extraction-progress" role="status" className="flex flex-col gap-3 rounded-lg bg-gray-50 p-4">
          <div className="flex items-center gap-2 text-sm">
            <Loader2Icon className="size-4 animate-spin text-violet-600" aria-hidden />
            <span>{progress?.message || "Processing..."}</span>
          </div>
          {typeof progress?.percentage === "number" && (
            <Progress value={progress.percentage} aria-label="Extraction progress" />
          )}
        </div>
      ) : (
        <>
          <div
            {...getRootProps({
              className: cn(
                "flex cursor-pointer flex-col items-center justify-center gap-2 rounded-lg border-2 border-dashed border-gray-200 p-6 text-center transition-colors hover:border-gray-400",
                isDragActive && "border-violet-400 bg-violet-50",
              ),
            })}
          >
            <input {...getInputProps({ "aria-label": "Documents to extract from" })} />
            <UploadIcon className="size-6 text-gray-400" aria-hidden />
            <p className="text-sm font-medium">{isDragActive ? "Drop files here" : "Drop files or click to upload"}</p>
            <p className="text-xs text-gray-500">PDF, Word, PowerPoint, or images</p>
          </div>
          {files.length > 0 && (
            <ul className="flex flex-col gap-1 text-sm" aria-label="Chosen documents">
              {files.map((file, index) => (
                <li key={`${index}-${file.name}`} className="flex items-center gap-2">
                  <FileIcon className="size-4 text-gray-400" aria-hidden />
                  {file.name}
                </li>
              ))}
            </ul>
          )}
          {files.length > 0 && (
            <div className="flex flex-col gap-3">
              <Button
                type="button"
                variant="ghost"
                size="sm"
                className="self-start"
                aria-expanded={advanced}
                onClick={() => extraction.setAdvanced(!advanced)}
              >
                <ChevronDownIcon className={cn("transition-transform", advanced && "rotate-180")} aria-hidden />
                Advanced Options
              </Button>
              {advanced && (
                <div className="grid gap-3">
                  <label className="flex flex-col gap-1.5 text-sm font-medium">
                    Extraction Detail
                    <select
                      value={options.extractionType}
                      onChange={(event) =>
                        extraction.setOptions({ extractionType: event.target.value as ExtractionType })
                      }
                      className="h-9 rounded-md border border-gray-200 bg-transparent px-2 text-sm font-normal"
                    >
                      {EXTRACTION_TYPES.map((type) => (
                        <option key={type.value} value={type.value}>
                          {type.label}
                        </option>
                      ))}
                    </select>
                  </label>
                  <div className="flex flex-col gap-1.5 text-sm font-medium">
                    <label htmlFor={`${ids}-focusAreas`}>Focus Areas</label>
                    <Input
                      id={`${ids}-focusAreas`}
                      value={options.focusAreas}
                      placeholder="e.g., payment terms, legal clauses"
                      onChange={(event) => extraction.setOptions({ focusAreas: event.target.value })}
                    />
                  </div>
                  <div className="flex flex-col gap-1.5 text-sm font-medium">
                    <label htmlFor={`${ids}-specialInstructions`}>Special Instructions</label>
                    <Input
                      id={`${ids}-specialInstructions`}
                      value={options.specialInstructions}
                      placeholder="e.g., merge similar sections"
                      onChange={(event) => extraction.setOptions({ specialInstructions: event.target.value })}
                    />
                  </div>
                </div>
              )}
            </div>
          )}
        </>
      )}

      <div className="flex justify-end gap-2">
        <Button type="button" variant="outline" disabled={running} onClick={extraction.cancel}>
          Cancel
        </Button>
        <Button type="button" disabled={running} onClick={() => void extraction.extract()}>
          {running ? <Loader2Icon className="animate-spin" aria-hidden /> : <SparklesIcon aria-hidden />}
          Extract
        </Button>
      </div>
    </Card>
  );
}
