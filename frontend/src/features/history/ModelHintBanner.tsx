import { X } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { call_command } from "../../bridge/commands";
import { current_host } from "../../platform/host";
import { useTaskStore } from "../tasks/taskStore";
import { useHistoryStore } from "./historyStore";

const HINTED_MODEL = "sensevoice-small";
const NEW_USER_RECORDS = 3;

/** Suggests another speech model to new users of the smallest one; any failure keeps it hidden. */
export function ModelHintBanner() {
  const { t } = useTranslation("history");
  const navigate = useNavigate();
  const [shown, setShown] = useState(false);

  useEffect(() => {
    if (!current_host().hasBackend) return;
    let cancelled = false;
    // The list the history screen loaded is kept current by the task sync: reading it again would
    // parse every record while the transcript beside this banner is being drawn.
    const history = useHistoryStore.getState().loaded
      ? Promise.resolve(useTaskStore.getState().history)
      : call_command("list_history");
    Promise.all([call_command("check_default_model"), history]).then(
      ([check, records]) => {
        const model = (check as { default_asr_model_id?: unknown } | null)?.default_asr_model_id;
        if (!cancelled) setShown(model === HINTED_MODEL && records.length <= NEW_USER_RECORDS);
      },
      () => undefined,
    );
    return () => {
      cancelled = true;
    };
  }, []);

  if (!shown) return null;
  return (
    <div className="mb-3 flex items-center gap-3 rounded-lg border border-blue-200 bg-blue-50 px-3 py-2 text-sm text-blue-900">
      <span className="min-w-0 flex-1">{t("modelHint")}</span>
      <button
        type="button"
        className="shrink-0 font-medium text-blue-600 hover:underline"
        onClick={() => navigate("/settings/models")}
      >
        {t("modelHintAction")}
      </button>
      <button
        type="button"
        aria-label={t("close")}
        title={t("close")}
        className="inline-flex h-6 w-6 shrink-0 items-center justify-center rounded hover:bg-blue-100"
        onClick={() => setShown(false)}
      >
        <X size={14} />
      </button>
    </div>
  );
}
