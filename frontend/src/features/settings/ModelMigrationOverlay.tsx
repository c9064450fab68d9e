import { Loader2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import { BlockingOverlay } from "../../components/BlockingOverlay";

/**
 * Covers the window while the model folder moves; it cannot be closed. The keyboard stays on it
 * too: nothing beneath can be reached by Tab and started while the folder is on its way.
 */
export function ModelMigrationOverlay({ target }: { target: string }) {
  const { t } = useTranslation("settings");
  return (
    <BlockingOverlay
      testId="model-migration"
      labelledBy="model-migration-title"
      shade="bg-black/20"
      panelRole="status"
      panelClass="w-full max-w-[460px] rounded-xl bg-surface p-6 shadow-xl"
    >
      <Loader2 size={20} className="animate-spin text-primary" aria-hidden />
      <p id="model-migration-title" className="mt-3 font-semibold text-gray-900">
        {t("models.migrating")}
      </p>
      <p className="mt-1 text-sm text-gray-600">{t("models.migratingDescription")}</p>
      <p className="mt-2 truncate text-xs text-gray-500" title={target}>
        {target}
      </p>
    </BlockingOverlay>
  );
}
