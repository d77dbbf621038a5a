import { useCallback, useMemo, useState } from "react";

export interface MapActions<K, V> {
  set: (key: K, value: V) => void;
  setAll: (entries: Iterable<readonly [K, V]>) => void;
  remove: (key: K) => void;
  reset: () => void;
}

/** A map held as screen state; every operation makes a new map, so the screen redraws. */
export function useMap<K, V>(initial: Iterable<readonly [K, V]> = []): [ReadonlyMap<K, V>, MapActions<K, V>] {
  const [first] = useState(() => Array.from(initial));
  const [map, setMap] = useState<ReadonlyMap<K, V>>(() => new Map(first));
  const set = useCallback((key: K, value: V) => setMap((old) => new Map(old).set(key, value)), []);
  const setAll = useCallback((entries: Iterable<readonly [K, V]>) => setMap(() => new Map(entries)), []);
  const remove = useCallback(
    (key: K) =>
      setMap((old) => {
        const next = new Map(old);
        next.delete(key);
        return next;
      }),
    [],
  );
  const reset = useCallback(() => setMap(() => new Map(first)), [first]);
  const actions = useMemo(() => ({ set, setAll, remove, reset }), [set, setAll, remove, reset]);
  return [map, actions];
}
