import { useTranslation } from "react-i18next";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

export default function HistoryScreen() {
  const { t } = useTranslation("common");
  return <PlaceholderScreen title={t("nav.history")} screen="history" />;
}
