import { Loader2, RefreshCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { call_command } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { useStoredSwitch } from "../settings/useStoredSwitch";
import { toast } from "../../stores/toast";
import { SettingsCard, SettingsRow } from "../settings/SettingsCard";
import { Switch } from "../settings/Switch";
import { useUpdateStore } from "./updateStore";

/** The updates card of the settings page: the manual check and the start-up check switch. */
export default function UpdateSettings() {
  const { t } = useTranslation("settings");
  const { phase, isChecking, checkManually, relaunch } = useUpdateStore();
  // The switch shows the stored value and changes it; it is usable once the value is read.
  const startup = useStoredSwitch(
    async () => (await call_command("get_software_update_settings")).check_on_startup_enabled,
    async (enabled) =>
      (await call_command("set_update_check_on_startup_enabled", { enabled })).check_on_startup_enabled,
    t("autoUpdate.updated"),
  );
  const downloading = phase === "downloading";
  const busy = isChecking || downloading;
  const label =
    phase === "ready"
      ? t("update.restart")
      : downloading
        ? t("update.updating")
        : isChecking
          ? t("update.checking")
          : t("update.check");

  const onCheck = async () => {
    if (phase === "ready") return relaunch();
    toast.dismiss();
    try {
      const outcome = await checkManually();
      if (outcome === "none") toast.success(t("update.latest"));
    } catch (error) {
      toast.error(command_error_text(error));
    }
  };

  return (
    <SettingsCard>
      <SettingsRow title={t("update.title")}>
        <Button variant="secondary" className="min-w-[132px]" disabled={busy} onClick={() => void onCheck()}>
          {busy ? (
            <Loader2 size={16} className="mr-1.5 animate-spin" aria-hidden />
          ) : (
            <RefreshCw size={16} className="mr-1.5" aria-hidden />
          )}
          {label}
        </Button>
      </SettingsRow>
      <SettingsRow title={t("autoUpdate.title")} description={t("autoUpdate.description")}>
        <Switch
          label={t("autoUpdate.toggle")}
          checked={startup.value}
          disabled={!startup.loaded || startup.saving}
          onToggle={() => void startup.toggle()}
        />
      </SettingsRow>
    </SettingsCard>
  );
}
