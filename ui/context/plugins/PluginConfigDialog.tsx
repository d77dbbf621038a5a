// The install dialog of a registry plugin with a configuration: one field per schema entry, the
// defaults filled in as values (and sent), required fields and patterns checked before the call.
import { useState } from "react";
import { Button } from "@/components/button";
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from "@/components/dialog";
import { usePlugInInstallFromRegistry } from "@/core/api/procedures/plug-in";
import type { RegistryPlugin } from "@/core/api/procedures/records";
import { toast } from "@/core/shell/toast";
import { ConfigField } from "./ConfigField";
import { defaultsOf, firstMissing, schemaEntries, type Catalogue } from "./logic";
import { useFieldProblems } from "./useFieldProblems";

export interface PluginConfigDialogProps {
  plugin: RegistryPlugin;
  catalogue: Catalogue;
  onClose: () => void;
  onInstalled: () => void;
}

export function PluginConfigDialog({ plugin, catalogue, onClose, onInstalled }: PluginConfigDialogProps) {
  const schema = schemaEntries(plugin.configSchema);
  const [values, setValues] = useState<Record<string, unknown>>(() => defaultsOf(schema));
  const fields = useFieldProblems();
  const name = plugin.name ?? plugin.id;
  const install = usePlugInInstallFromRegistry({
    onSuccess: () => {
      toast.success(`${name} installato con successo!`);
      setTimeout(() => toast(`${name} è ora disponibile nella chat!`, { icon: "✅", duration: 5000 }), 1000);
      onClose();
      onInstalled();
    },
    onError: (error) => toast.error(`Errore nell'installazione: ${error.message}`),
  });

  const submit = () => {
    const missing = firstMissing(schema, values);
    if (missing) return void toast.error(`Il campo "${missing}" è obbligatorio`);
    if (!fields.check(schema, values, catalogue)) return;
    install.mutate({ id: plugin.id, config: values, registryPlugin: plugin });
  };

  return (
    <Dialog open onOpenChange={(open) => !open && !install.isPending && onClose()}>
      <DialogContent className="max-h-[85vh] overflow-y-auto sm:max-w-lg" data-slot="plugin-config-dialog">
        <DialogHeader>
          <DialogTitle>{`Configura ${name}`}</DialogTitle>
          <DialogDescription>{plugin.description ?? ""}</DialogDescription>
        </DialogHeader>
        <div className="flex flex-col gap-4">
          {Object.keys(schema).length === 0 ? (
            <p className="text-sm text-gray-500">Questo strumento non richiede configurazione.</p>
          ) : (
            Object.entries(schema).map(([field, definition]) => (
              <ConfigField
                key={field}
                name={field}
                field={definition}
                value={values[field]}
                onChange={(value) => {
                  fields.setProblem(field, undefined);
                  setValues((old) => ({ ...old, [field]: value }));
                }}
                problem={fields.problems[field]}
                onProblem={(problem) => fields.setProblem(field, problem)}
              />
            ))
          )}
        </div>
        <DialogFooter>
          <Button type="button" variant="outline" onClick={onClose} disabled={install.isPending}>
            Annulla
          </Button>
          <Button
            type="button"
            onClick={submit}
            disabled={install.isPending}
            aria-busy={install.isPending || undefined}
          >
            {install.isPending ? "Installazione..." : "Installa"}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  );
}
