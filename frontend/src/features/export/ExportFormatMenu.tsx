import { Download, Loader2 } from "lucide-react";
import { useEffect, useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { MENU_ITEM_FOCUS, MenuPanel } from "../../components/MenuPanel";
import { useMenuKeys } from "../../components/useMenuKeys";
import { EXPORT_FORMATS, type ExportFormat } from "./exportBytes";
import { FORMAT_FILTER_KEY } from "./singleExport";

export interface ExportFormatMenuProps {
  disabled?: boolean;
  status: "idle" | "exporting";
  iconOnly?: boolean;
  label?: string;
  onExport: (format: ExportFormat) => void;
}

/** A button opening the three export formats; shared by the transcript view and the history list. */
export function ExportFormatMenu({
  disabled = false,
  status,
  iconOnly = false,
  label,
  onExport,
}: ExportFormatMenuProps) {
  const { t } = useTranslation("history");
  const [open, setOpen] = useState(false);
  const root = useRef<HTMLDivElement>(null);
  const { button, menu, onButtonKeyDown, onMenuKeyDown } = useMenuKeys(open, setOpen);
  const menuId = useId();
  const exporting = status === "exporting";
  const off = disabled || exporting;
  const text = exporting ? t("exporting") : (label ?? t("export"));

  useEffect(() => {
    if (off) setOpen(false);
  }, [off]);

  useEffect(() => {
    if (!open) return;
    const onPointer = (event: PointerEvent) => {
      if (!root.current?.contains(event.target as Node)) setOpen(false);
    };
    document.addEventListener("pointerdown", onPointer);
    return () => document.removeEventListener("pointerdown", onPointer);
  }, [open]);

  const choose = (format: ExportFormat) => {
    setOpen(false);
    button.current?.focus();
    onExport(format);
  };

  return (
    <div
      ref={root}
      className="relative inline-flex"
      onBlur={(event) => {
        if (!root.current?.contains(event.relatedTarget as Node | null)) setOpen(false);
      }}
    >
      <button
        ref={button}
        type="button"
        disabled={off}
        aria-haspopup="menu"
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-label={iconOnly ? text : undefined}
        title={iconOnly ? text : undefined}
        onClick={() => setOpen(!open)}
        onKeyDown={onButtonKeyDown}
        className={`inline-flex items-center justify-center gap-1.5 rounded-md text-sm text-gray-700 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-50 ${iconOnly ? "h-8 w-8" : "h-8 px-3"}`}
      >
        {iconOnly ? (
          exporting ? (
            <Loader2 size={16} className="animate-spin" aria-hidden />
          ) : (
            <Download size={16} aria-hidden />
          )
        ) : (
          text
        )}
      </button>
      {open && (
        <MenuPanel
          ref={menu}
          id={menuId}
          role="menu"
          onKeyDown={onMenuKeyDown}
          className={`absolute z-30 min-w-[160px] ${iconOnly ? "right-0 top-full mt-1" : "bottom-full left-0 mb-1"}`}
        >
          {EXPORT_FORMATS.map((format) => (
            <button
              key={format}
              type="button"
              role="menuitem"
              tabIndex={-1}
              onClick={() => choose(format)}
              className={`block w-full rounded px-3 py-1.5 text-left text-sm text-gray-800 hover:bg-gray-100 ${MENU_ITEM_FOCUS}`}
            >
              {t(FORMAT_FILTER_KEY[format])}
            </button>
          ))}
        </MenuPanel>
      )}
    </div>
  );
}
