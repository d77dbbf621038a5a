// One configuration field of the plugin dialogs, by its schema type. Bad JSON in an "object" field
// and text in a "number" field are refused at the field: the value is left as it was and the field
// shows why.
import { useState } from "react";
import { Input } from "@/components/input";
import { isSecretName, scalarText, type ConfigFieldSchema } from "./logic";

export interface ConfigFieldProps {
  name: string;
  field: ConfigFieldSchema;
  value: unknown;
  onChange: (value: unknown) => void;
  /** A problem the field has (bad input, a broken pattern), or undefined. */
  problem?: string | undefined;
  onProblem: (problem: string | undefined) => void;
}

const mono = "w-full rounded-md border border-gray-200 bg-white p-2 font-mono text-xs";

export function ConfigField({ name, field, value, onChange, problem, onProblem }: ConfigFieldProps) {
  const id = `plugin-field-${name}`;
  const hint = field.description ?? "";
  const [objectText, setObjectText] = useState(() =>
    value === undefined ? "" : typeof value === "string" ? value : JSON.stringify(value, null, 2),
  );
  // Passwords and anything named like a secret are masked in both dialogs.
  const masked = field.type === "password" || isSecretName(name);

  let control;
  switch (field.type) {
    case "array":
      control = (
        <textarea
          id={id}
          rows={4}
          className={mono}
          placeholder={hint}
          value={Array.isArray(value) ? value.join("\n") : typeof value === "string" ? value : ""}
          onChange={(e) =>
            onChange(
              e.target.value
                .split("\n")
                .map((l) => l.trim())
                .filter(Boolean),
            )
          }
        />
      );
      break;
    case "boolean":
      control = (
        <input
          id={id}
          type="checkbox"
          className="size-4"
          checked={value === true}
          onChange={(e) => onChange(e.target.checked)}
        />
      );
      break;
    case "number":
      control = (
        <Input
          id={id}
          type="number"
          placeholder={hint}
          defaultValue={typeof value === "number" ? String(value) : ""}
          onChange={(e) => {
            if (e.target.validity.badInput) return onProblem("Inserisci un numero");
            onProblem(undefined);
            onChange(e.target.value.trim() === "" ? undefined : e.target.valueAsNumber);
          }}
        />
      );
      break;
    case "object":
      control = (
        <textarea
          id={id}
          rows={4}
          className={mono}
          placeholder={hint}
          value={objectText}
          onChange={(e) => {
            const text = e.target.value;
            setObjectText(text);
            if (text.trim() === "") {
              onProblem(undefined);
              return onChange(undefined);
            }
            try {
              onChange(JSON.parse(text));
              onProblem(undefined);
            } catch {
              onProblem("JSON non valido");
            }
          }}
        />
      );
      break;
    default:
      control = (
        <Input
          id={id}
          type={masked ? "password" : "text"}
          autoComplete="off"
          placeholder={hint}
          value={scalarText(value)}
          onChange={(e) => onChange(e.target.value)}
        />
      );
  }

  return (
    <div className="flex flex-col gap-1" data-slot="plugin-config-field">
      <label htmlFor={id} className="font-mono text-sm font-medium">
        {name}
        {field.required ? <span className="ml-0.5 text-red-500">*</span> : null}
      </label>
      {control}
      {hint ? <p className="text-xs text-gray-500">{hint}</p> : null}
      {problem ? (
        <p role="alert" className="text-xs text-red-600">
          {problem}
        </p>
      ) : null}
    </div>
  );
}
