import { useTranslation } from "react-i18next";
import { Link, Navigate, Route, Routes } from "react-router";
import { ModelMigrationOverlay } from "./ModelMigrationOverlay";
import { ModelSettingsScreen } from "./ModelSettingsScreen";
import { SettingsIndexPage } from "./SettingsIndexPage";
import { useSettingsModelState } from "./useSettingsModelState";

// The AI provider pages have their own route; the index links to them.
export default function SettingsScreen() {
  const models = useSettingsModelState();
  const { t } = useTranslation("byok");
  return (
    <div className="h-full overflow-y-auto px-8 pb-8" data-screen="settings">
      <Routes>
        <Route
          index
          element={
            <div className="pt-6">
              <SettingsIndexPage models={models} />
              <Link
                to="/settings/ai"
                className="mt-4 block rounded-lg border border-border px-4 py-3 text-sm text-primary focus-visible:outline focus-visible:outline-2 focus-visible:outline-primary"
              >
                {t("title")}
              </Link>
            </div>
          }
        />
        <Route
          path="models"
          element={
            <div className="pt-3">
              <ModelSettingsScreen state={models} />
            </div>
          }
        />
        <Route path="*" element={<Navigate to="/settings" replace />} />
      </Routes>
      {models.migrationTarget !== null && <ModelMigrationOverlay target={models.migrationTarget} />}
    </div>
  );
}
