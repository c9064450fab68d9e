import { useTranslation } from "react-i18next";
import { Link } from "react-router";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

export default function SettingsScreen() {
  const { t } = useTranslation("common");
  return (
    <PlaceholderScreen title={t("nav.settings")} screen="settings">
      <Link to="/settings/ai" className="mt-4 text-sm text-primary">
        {t("byok:title")}
      </Link>
    </PlaceholderScreen>
  );
}
