// The collection's settings route, for now with its share section alone.

import { useParams } from "react-router";
import { NoneFallback } from "@/components/NoneFallback";
import { useVectorGet } from "@/core/api/procedures/vector";
import { ShareSection } from "./ShareSection";

export function PageVectorSettings() {
  const { vectorId } = useParams();
  const vector = useVectorGet(vectorId);
  if (!vectorId) return null;
  if (vector.isLoading) return null;
  // A refused read after access was taken away keeps the old data beside the error.
  if (vector.isError || !vector.data) return <NoneFallback type="Vector" />;
  return (
    <div className="mx-auto flex w-full max-w-5xl flex-col gap-8 p-6">
      <h1 className="text-2xl font-semibold">{vector.data.name}</h1>
      <ShareSection tableId={vectorId} table="vector" />
    </div>
  );
}

export default PageVectorSettings;
