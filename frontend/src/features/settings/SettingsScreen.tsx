import { useTranslation } from "react-i18next";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

export default function SettingsScreen() {
  const { t } = useTranslation("common");
  return <PlaceholderScreen title={t("nav.settings")} screen="settings" />;
}
