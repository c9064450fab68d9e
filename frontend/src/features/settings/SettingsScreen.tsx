import { Navigate, Route, Routes } from "react-router";
import { ModelMigrationOverlay } from "./ModelMigrationOverlay";
import { ModelSettingsScreen } from "./ModelSettingsScreen";
import { SettingsIndexPage } from "./SettingsIndexPage";
import { useSettingsModelState } from "./useSettingsModelState";

// The AI provider pages have their own route; the index page's AI services card opens them.
export default function SettingsScreen() {
  const models = useSettingsModelState();
  return (
    <div className="h-full overflow-y-auto px-8 pb-8" data-screen="settings">
      <Routes>
        <Route
          index
          element={
            <div className="pt-6">
              <SettingsIndexPage models={models} />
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
