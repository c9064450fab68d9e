import { useTranslation } from "react-i18next";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

export default function ProfileScreen() {
  const { t } = useTranslation("common");
  return <PlaceholderScreen title={t("nav.profile")} screen="profile" />;
}
