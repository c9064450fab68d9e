import { useTranslation } from "react-i18next";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

export default function RecordingScreen() {
  const { t } = useTranslation("common");
  return <PlaceholderScreen title={t("nav.recording")} screen="recording" />;
}
