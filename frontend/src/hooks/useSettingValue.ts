import { useCallback, useEffect, useRef, useState } from "react";
import { call_command, type BackendCommands, type CommandArgs, type CommandResult } from "../bridge/commands";
import { command_error_text } from "../bridge/errors";
import { current_host } from "../platform/host";
import { toast } from "../stores/toast";

// A getter takes no argument; its setter takes the new value under one argument name.
type Getter = {
  [K in keyof BackendCommands]: Record<string, never> extends CommandArgs<K> ? K : never;
}[keyof BackendCommands];

/**
 * Binds one back-end setting to a control: value, ready (loaded and idle) and update.
 * `argKey` names the setter's argument, e.g. "enabled" for {enabled: true}.
 */
export function useSettingValue<G extends Getter, S extends keyof BackendCommands>(
  getter: G,
  setter: S,
  initial: CommandResult<G>,
  argKey: keyof CommandArgs<S> & string,
) {
  type T = CommandResult<G>;
  const inShell = current_host().hasBackend;
  const [value, setValue] = useState<T>(initial);
  const [loaded, setLoaded] = useState(!inShell);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  useEffect(() => {
    if (!inShell) return;
    let cancelled = false;
    call_command<Getter>(getter)
      .then((v) => {
        if (cancelled) return;
        setValue(v as T);
        setLoaded(true);
      })
      .catch((error) => {
        if (!cancelled) toast.error(command_error_text(error));
      });
    return () => {
      cancelled = true;
    };
  }, [getter, inShell]);

  const update = useCallback(
    async (next: T) => {
      if (!loaded || busyRef.current) return;
      if (!inShell) {
        setValue(next);
        return;
      }
      busyRef.current = true;
      setBusy(true);
      try {
        // The argument object is built from the setter's argument name: asserted here, once.
        const args = { [argKey]: next } as unknown as CommandArgs<S>;
        const stored = await (call_command as (name: S, args: CommandArgs<S>) => Promise<unknown>)(setter, args);
        setValue(stored as T);
      } catch (error) {
        toast.error(command_error_text(error));
      } finally {
        busyRef.current = false;
        setBusy(false);
      }
    },
    [argKey, inShell, loaded, setter],
  );

  return { value, ready: loaded && !busy, update };
}
