import { useTranslation } from "react-i18next";
import { useNavigate, useParams } from "react-router";
import { SubpageHeader } from "../../components/SubpageHeader";
import { PlaceholderScreen } from "../../components/PlaceholderScreen";

export default function ResultDetailScreen() {
  const { t } = useTranslation("history");
  const navigate = useNavigate();
  const { taskId = "" } = useParams();
  return (
    <PlaceholderScreen title={t("result")} screen="result-detail">
      <div data-task-id={taskId} className="mt-3">
        <SubpageHeader title={t("result")} onBack={() => navigate("/history")} />
      </div>
    </PlaceholderScreen>
  );
}
