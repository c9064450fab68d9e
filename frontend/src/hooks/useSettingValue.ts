import { useCallback, useEffect, useRef, useState } from "react";
import { invoke_command } from "../bridge/invoke";
import { command_error_text } from "../bridge/errors";
import { is_in_shell } from "../bridge/shell";
import { toast } from "../stores/toast";

/**
 * Binds one back-end setting to a control: value, ready (loaded and idle) and update.
 * `argKey` names the setter's argument, e.g. "enabled" for {enabled: true}.
 */
export function useSettingValue<T>(getter: string, setter: string, initial: T, argKey = "value") {
  const inShell = is_in_shell();
  const [value, setValue] = useState<T>(initial);
  const [loaded, setLoaded] = useState(!inShell);
  const [busy, setBusy] = useState(false);
  const busyRef = useRef(false);

  useEffect(() => {
    if (!inShell) return;
    let cancelled = false;
    invoke_command<T>(getter)
      .then((v) => {
        if (cancelled) return;
        setValue(v);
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
        setValue(await invoke_command<T>(setter, { [argKey]: next }));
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
