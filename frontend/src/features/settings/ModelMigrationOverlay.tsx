import { Loader2 } from "lucide-react";
import { useTranslation } from "react-i18next";

/** Covers the window while the model folder moves; it cannot be closed. */
export function ModelMigrationOverlay({ target }: { target: string }) {
  const { t } = useTranslation("settings");
  return (
    <div className="fixed inset-0 z-40 flex items-center justify-center bg-black/20" data-testid="model-migration">
      <div role="status" className="w-full max-w-[460px] rounded-xl bg-surface p-6 shadow-xl">
        <Loader2 size={20} className="animate-spin text-primary" aria-hidden />
        <p className="mt-3 font-semibold text-gray-900">{t("models.migrating")}</p>
        <p className="mt-1 text-sm text-gray-600">{t("models.migratingDescription")}</p>
        <p className="mt-2 truncate text-xs text-gray-500" title={target}>
          {target}
        </p>
      </div>
    </div>
  );
}
