// The problems of a dialog's fields: bad input the widgets refuse, and values breaking a pattern.
import { useState } from "react";
import { toast } from "@/core/shell/toast";
import { breaksPattern, patternOf, type Catalogue, type ConfigSchema } from "./logic";

export function useFieldProblems() {
  const [problems, setProblems] = useState<Record<string, string | undefined>>({});
  const setProblem = (name: string, problem: string | undefined) =>
    setProblems((old) => (old[name] === problem ? old : { ...old, [name]: problem }));

  /** Checks the fields before a send; toasts and marks the first problem, and answers whether all is well. */
  const check = (schema: ConfigSchema, values: Record<string, unknown>, catalogue: Catalogue): boolean => {
    const refused = Object.keys(schema).find((name) => problems[name]);
    if (refused) {
      toast.error(`Il campo "${refused}" non è valido: ${problems[refused]}`);
      return false;
    }
    for (const [name, field] of Object.entries(schema)) {
      if (breaksPattern(values[name], patternOf(name, field, catalogue))) {
        setProblem(name, "Il valore non ha il formato atteso");
        toast.error(`Il campo "${name}" non ha il formato atteso`);
        return false;
      }
    }
    return true;
  };

  return { problems, setProblem, check, reset: () => setProblems({}) };
}
