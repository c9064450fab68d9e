import { useTranslation } from "react-i18next";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

export default function McpScreen() {
  const { t } = useTranslation("common");
  return <PlaceholderScreen title={t("nav.mcp")} screen="mcp" />;
}
