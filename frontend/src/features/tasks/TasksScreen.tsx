import { useTranslation } from "react-i18next";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

export default function TasksScreen() {
  const { t } = useTranslation("common");
  return <PlaceholderScreen title={t("nav.tasks")} screen="tasks" />;
}
