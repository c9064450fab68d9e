import { useEffect, useLayoutEffect, useRef, useState } from "react";
import { Trans, useTranslation } from "react-i18next";
import { command_error_text } from "../../bridge/errors";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { Button } from "../../components/Button";
import { Checkbox } from "../../components/Checkbox";

export interface SpeakerRenameTarget {
  segmentIds: string[];
  label: string;
  anchor: HTMLElement;
}

const MARGIN = 16;
const WIDTH = 280;

export function SpeakerRenamePopover({
  target,
  onRename,
  onClose,
}: {
  target: SpeakerRenameTarget;
  onRename: (segmentIds: string[], name: string, applyToAll: boolean) => Promise<void>;
  onClose: () => void;
}) {
  const { t } = useTranslation("history");
  const [name, setName] = useState(target.label);
  const [applyToAll, setApplyToAll] = useState(true);
  const [saving, setSaving] = useState(false);
  const [position, setPosition] = useState({ left: MARGIN, top: MARGIN });
  const panel = useRef<HTMLDivElement>(null);
  const field = useRef<HTMLInputElement>(null);
  const savingRef = useRef(false);

  useLayoutEffect(() => {
    const place = () => {
      const a = target.anchor.getBoundingClientRect();
      const height = panel.current?.offsetHeight ?? 0;
      const width = Math.min(WIDTH, panel.current?.offsetWidth ?? WIDTH);
      const left = Math.max(MARGIN, Math.min(a.left, window.innerWidth - width - MARGIN));
      const below = a.bottom + 8;
      const top = below + height <= window.innerHeight - MARGIN ? below : a.top - height - 8;
      setPosition({ left, top: Math.max(MARGIN, top) });
    };
    place();
    window.addEventListener("resize", place);
    return () => window.removeEventListener("resize", place);
  }, [target.anchor]);

  useEffect(() => {
    field.current?.focus();
    field.current?.select();
  }, [target]);

  // Closes on a press, focus or scroll outside, but never while saving.
  useEffect(() => {
    const outside = (node: EventTarget | null) =>
      node instanceof Node && !panel.current?.contains(node) && !target.anchor.contains(node);
    const close = () => {
      if (savingRef.current) return;
      const focusInside = panel.current?.contains(document.activeElement) ?? false;
      onClose();
      if (focusInside) target.anchor.focus();
    };
    const onPointer = (e: PointerEvent) => outside(e.target) && close();
    const onFocus = (e: FocusEvent) => outside(e.target) && close();
    const onScroll = (e: Event) => outside(e.target) && close();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") close();
    };
    document.addEventListener("pointerdown", onPointer, true);
    document.addEventListener("focusin", onFocus, true);
    document.addEventListener("scroll", onScroll, true);
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("pointerdown", onPointer, true);
      document.removeEventListener("focusin", onFocus, true);
      document.removeEventListener("scroll", onScroll, true);
      document.removeEventListener("keydown", onKey);
    };
  }, [onClose, target.anchor]);

  const confirm = async () => {
    if (savingRef.current || !current_host().hasBackend) return;
    savingRef.current = true;
    setSaving(true);
    try {
      await onRename(target.segmentIds, name.trim(), applyToAll);
      savingRef.current = false;
      onClose();
      target.anchor.focus();
    } catch (failure) {
      toast.error(command_error_text(failure));
    } finally {
      savingRef.current = false;
      setSaving(false);
    }
  };

  return (
    <div
      ref={panel}
      role="dialog"
      aria-label={t("renameSpeakerLabel", { name: target.label })}
      style={{ left: position.left, top: position.top, maxWidth: WIDTH }}
      className="fixed z-40 flex w-[280px] flex-col gap-2 rounded-lg border border-gray-200 bg-overlay p-3 shadow-md"
    >
      <label className="flex items-center gap-2 text-sm text-gray-700">
        <Checkbox checked={applyToAll} disabled={saving} onChange={(e) => setApplyToAll(e.target.checked)} />
        <span>
          <Trans
            t={t}
            i18nKey="speakerRenameAll"
            values={{ name: target.label }}
            components={{ name: <span className="font-medium text-gray-900" /> }}
          />
        </span>
      </label>
      <input
        ref={field}
        value={name}
        disabled={saving}
        aria-label={t("speakerName")}
        onChange={(e) => setName(e.target.value)}
        onFocus={(e) => e.currentTarget.select()}
        onKeyDown={(e) => {
          if (e.key === "Enter" && !e.nativeEvent.isComposing) {
            e.preventDefault();
            void confirm();
          }
        }}
        className="h-8 rounded-md border border-gray-300 bg-surface px-2 text-sm text-gray-900 focus:border-primary"
      />
      <Button size="sm" className="self-end" disabled={saving} onClick={() => void confirm()}>
        {t("confirmSpeakerRename")}
      </Button>
    </div>
  );
}
