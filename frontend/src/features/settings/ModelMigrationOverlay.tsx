import { Loader2 } from "lucide-react";
import { useRef } from "react";
import { useTranslation } from "react-i18next";
import { useFocusTrap } from "../../components/focusTrap";

// Drawn where the startup overlay is, above the title bar (z-50) and below the dialogs. It has no
// close, so Escape does nothing.
const MIGRATION_LEVEL = 55;

/**
 * Covers the window while the model folder moves; it cannot be closed. The keyboard stays on it
 * too: nothing beneath can be reached by Tab and started while the folder is on its way.
 */
export function ModelMigrationOverlay({ target }: { target: string }) {
  const { t } = useTranslation("settings");
  const layer = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  useFocusTrap(layer, panel, { level: MIGRATION_LEVEL });
  return (
    <div
      ref={layer}
      className="clear-of-title-bar fixed inset-0 z-[55] flex items-center justify-center bg-black/20"
      data-testid="model-migration"
      role="dialog"
      aria-modal="true"
      aria-labelledby="model-migration-title"
    >
      <div
        ref={panel}
        tabIndex={-1}
        role="status"
        className="w-full max-w-[460px] rounded-xl bg-surface p-6 shadow-xl outline-none"
      >
        <Loader2 size={20} className="animate-spin text-primary" aria-hidden />
        <p id="model-migration-title" className="mt-3 font-semibold text-gray-900">
          {t("models.migrating")}
        </p>
        <p className="mt-1 text-sm text-gray-600">{t("models.migratingDescription")}</p>
        <p className="mt-2 truncate text-xs text-gray-500" title={target}>
          {target}
        </p>
      </div>
    </div>
  );
}
