import { useTranslation } from "react-i18next";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

export default function HomeScreen() {
  const { t } = useTranslation("common");
  return <PlaceholderScreen title={t("nav.newTranscription")} screen="home" />;
}
