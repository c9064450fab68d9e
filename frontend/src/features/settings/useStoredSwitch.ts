import { useCallback, useEffect, useRef, useState } from "react";
import { command_error_text } from "../../bridge/errors";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";

/**
 * A switch bound to one stored back-end value. It is off and unusable until the stored value has
 * been read (a failed read keeps it unusable); a click saves the opposite and shows what the back
 * end answers. A failed save keeps the old value and shows the failure; only a completed save
 * shows `successText` (none when it is undefined).
 */
export function useStoredSwitch(
  load: () => Promise<boolean>,
  save: (next: boolean) => Promise<boolean>,
  successText?: string,
) {
  const [value, setValue] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);
  const mounted = useRef(true);
  const loadRef = useRef(load);

  useEffect(() => {
    mounted.current = true;
    if (!current_host().hasBackend) return;
    loadRef
      .current()
      .then((stored) => {
        if (!mounted.current) return;
        setValue(stored);
        setLoaded(true);
      })
      .catch((error) => {
        if (mounted.current) toast.error(command_error_text(error));
      });
    return () => {
      mounted.current = false;
    };
  }, []);

  const toggle = useCallback(async () => {
    if (!loaded || savingRef.current) return;
    savingRef.current = true;
    setSaving(true);
    try {
      const stored = await save(!value);
      if (!mounted.current) return;
      setValue(stored);
      if (successText !== undefined) toast.success(successText);
    } catch (error) {
      if (mounted.current) toast.error(command_error_text(error));
    } finally {
      savingRef.current = false;
      if (mounted.current) setSaving(false);
    }
  }, [loaded, save, successText, value]);

  return { value, loaded, saving, toggle };
}
