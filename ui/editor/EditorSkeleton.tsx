import { EditorPageSkeleton } from "@/core/shell/skeletons";

/** Grey placeholder lines while the document loads. */
export function EditorSkeleton() {
  return <EditorPageSkeleton />;
}
