import { useEffect, useRef, useState } from "react";
import i18next from "i18next";
import { useTranslation } from "react-i18next";
import { useNavigate } from "react-router";
import { call_command, type RecordingSource } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { appFacility, dialogFacility } from "../../bridge/facilities";
import { open_external_url } from "../../bridge/helpers";
import { ContactDialog } from "../../components/ContactDialog";
import { Select } from "../../components/Select";
import { SITE_BASE_URL } from "../../config/build";
import { apply_ui_locale, is_ui_locale } from "../../i18n";
import { export_logs_to_file } from "../../lib/exportLogs";
import { current_host } from "../../platform/host";
import { change_theme, useThemeStore, type ThemePreference } from "../../stores/theme";
import { toast } from "../../stores/toast";
import { PathSettingRow } from "./PathSettingRow";
import { SettingsCard, SettingsLinkRow, SettingsRow } from "./SettingsCard";
import { UpdateSettingsSlot } from "./UpdateSettingsSlot";
import { Switch } from "./Switch";
import type { SettingsModelState } from "./useSettingsModelState";
import { useStoredSwitch } from "./useStoredSwitch";

export const BUILD_VERSION = "0.4.4";

const UI_LOCALE_OPTIONS = [
  { value: "system", key: "language.system" },
  { value: "zh-Hans", key: "language.zhHans" },
  { value: "zh-Hant", key: "language.zhHant" },
  { value: "en", key: "language.english" },
  { value: "ja", key: "language.japanese" },
  { value: "ko", key: "language.korean" },
] as const;

const UI_THEME_OPTIONS: ThemePreference[] = ["system", "light", "dark"];

const RECORDING_SOURCES = [
  { kind: "microphone", key: "recordingSource.microphone" },
  { kind: "systemAudio", key: "recordingSource.systemAudio" },
  { kind: "microphoneAndSystemAudio", key: "recordingSource.both" },
] as const;

const ABOUT_LINKS = [
  { key: "about.website", path: "/" },
  { key: "about.privacy", path: "/privacy" },
  { key: "about.terms", path: "/terms" },
  { key: "about.changelog", path: "/changelog" },
] as const;

/** Every request of the page is dropped once the page has gone. */
function useMounted() {
  const mounted = useRef(true);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}

function LanguageRow() {
  const { t } = useTranslation("settings");
  const mounted = useMounted();
  const [choice, setChoice] = useState("system");
  const choiceRef = useRef(choice);
  choiceRef.current = choice;

  useEffect(() => {
    if (!current_host().hasBackend) return;
    call_command("get_ui_locale")
      .then((stored) => {
        if (mounted.current && (stored === "system" || is_ui_locale(stored))) setChoice(stored);
      })
      .catch((error) => mounted.current && toast.error(command_error_text(error)));
  }, [mounted]);

  const change = async (next: string) => {
    if (next === choiceRef.current || !UI_LOCALE_OPTIONS.some((o) => o.value === next)) return;
    const previous = choiceRef.current;
    setChoice(next);
    toast.dismiss();
    try {
      await call_command("set_ui_locale", { uiLocale: next });
      await apply_ui_locale(next);
      // Looked up after the switch: the `t` of this render still speaks the previous language.
      if (mounted.current) toast.success(i18next.t("language.updated", { ns: "settings" }));
    } catch (error) {
      if (!mounted.current) return;
      setChoice(previous);
      toast.error(command_error_text(error));
    }
  };

  return (
    <SettingsRow title={t("language.title")}>
      <Select
        className="w-48"
        label={t("language.select")}
        value={choice}
        options={UI_LOCALE_OPTIONS.map((o) => ({ value: o.value, label: t(o.key) }))}
        onChange={(v) => void change(v)}
      />
    </SettingsRow>
  );
}

function AppearanceRow() {
  const { t } = useTranslation("settings");
  const { preference, ready, saving } = useThemeStore();
  const change = async (next: string) => {
    if (next === preference || !UI_THEME_OPTIONS.includes(next as ThemePreference)) return;
    try {
      await change_theme(next as ThemePreference);
      toast.success(t("appearance.updated"));
    } catch (error) {
      toast.error(command_error_text(error));
    }
  };
  return (
    <SettingsRow title={t("appearance.title")}>
      <Select
        className="w-48"
        label={t("appearance.select")}
        value={preference}
        disabled={!ready || saving}
        options={UI_THEME_OPTIONS.map((v) => ({ value: v, label: t(`appearance.${v}`) }))}
        onChange={(v) => void change(v)}
      />
    </SettingsRow>
  );
}

function AutoStartRow() {
  const { t } = useTranslation("settings");
  const mounted = useMounted();
  const [enabled, setEnabled] = useState(false);
  const [loading, setLoading] = useState(true);
  const [saving, setSaving] = useState(false);
  const savingRef = useRef(false);

  useEffect(() => {
    if (!current_host().hasBackend) return;
    call_command("get_general_settings")
      .then((s) => mounted.current && setEnabled(s.auto_start_enabled))
      .catch((error) => mounted.current && toast.error(command_error_text(error)))
      .finally(() => mounted.current && setLoading(false));
  }, [mounted]);

  const toggle = async () => {
    if (loading || savingRef.current) return;
    const before = enabled;
    savingRef.current = true;
    setEnabled(!before);
    setSaving(true);
    toast.dismiss();
    try {
      const stored = await call_command("set_auto_start_enabled", { enabled: !before });
      if (!mounted.current) return;
      setEnabled(stored.auto_start_enabled);
      toast.success(t("autoStart.updated"));
    } catch (error) {
      if (!mounted.current) return;
      setEnabled(before);
      toast.error(command_error_text(error));
    } finally {
      savingRef.current = false;
      if (mounted.current) setSaving(false);
    }
  };

  return (
    <SettingsRow title={t("autoStart.title")} description={t("autoStart.description")}>
      <Switch
        label={t("autoStart.toggle")}
        checked={enabled}
        disabled={loading || saving}
        onToggle={() => void toggle()}
      />
    </SettingsRow>
  );
}

function RecordingDirRow() {
  const { t } = useTranslation("settings");
  const mounted = useMounted();
  const [path, setPath] = useState("");

  useEffect(() => {
    if (!current_host().hasBackend) return;
    call_command("get_recording_dir")
      .then((dir) => mounted.current && setPath(dir))
      .catch((error) => mounted.current && toast.error(command_error_text(error)));
  }, [mounted]);

  const change = async () => {
    try {
      const picked = await dialogFacility.open({
        directory: true,
        multiple: false,
        title: t("recordingDir.choose"),
        defaultPath: path || undefined,
      });
      const folder = picked[0];
      if (!folder) return;
      toast.dismiss();
      const stored = await call_command("set_recording_dir", { dir: folder });
      if (!mounted.current) return;
      setPath(stored);
      toast.success(t("recordingDir.updated"));
    } catch (error) {
      if (mounted.current) toast.error(command_error_text(error));
    }
  };

  const open = () => call_command("open_recording_dir").catch((error) => toast.error(command_error_text(error)));

  return (
    <PathSettingRow
      title={t("recordingDir.title")}
      path={path}
      placeholder={t("recordingDir.loading")}
      onChange={() => void change()}
      onOpen={() => void open()}
    />
  );
}

function RecordingSourceRow() {
  const { t } = useTranslation("settings");
  const mounted = useMounted();
  const [source, setSource] = useState<RecordingSource | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    if (!current_host().hasBackend) return;
    call_command("get_recording_source")
      .then((s) => mounted.current && setSource(s))
      .catch((error) => mounted.current && toast.error(command_error_text(error)));
  }, [mounted]);

  const change = async (kind: string) => {
    if (!source || saving || kind === source.kind) return;
    // The microphone keeps the device chosen on the recording screen.
    const next: RecordingSource =
      kind === "microphone" ? { kind: "microphone", device: null } : ({ kind } as RecordingSource);
    setSaving(true);
    toast.dismiss();
    try {
      const stored = await call_command("set_recording_source", { source: next });
      if (!mounted.current) return;
      setSource(stored);
      toast.success(t("recordingSource.updated"));
    } catch (error) {
      if (mounted.current) toast.error(command_error_text(error));
    } finally {
      if (mounted.current) setSaving(false);
    }
  };

  return (
    <SettingsRow title={t("recordingSource.title")}>
      <Select
        className="w-48"
        label={t("recordingSource.select")}
        value={source?.kind ?? "microphone"}
        disabled={source === null || saving}
        options={RECORDING_SOURCES.map((o) => ({ value: o.kind, label: t(o.key) }))}
        onChange={(v) => void change(v)}
      />
    </SettingsRow>
  );
}

function AnalyticsSwitch() {
  const { t } = useTranslation("settings");
  const analytics = useStoredSwitch(
    () => call_command("get_analytics_enabled"),
    (enabled) => call_command("set_analytics_enabled", { enabled }),
  );
  return (
    <SettingsRow title={t("analytics.title")}>
      <Switch
        label={t("analytics.title")}
        checked={analytics.value}
        disabled={!analytics.loaded || analytics.saving}
        onToggle={() => void analytics.toggle()}
      />
    </SettingsRow>
  );
}

function AboutCard() {
  const { t } = useTranslation("settings");
  const tc = useTranslation("common").t;
  const mounted = useMounted();
  const [version, setVersion] = useState(BUILD_VERSION);
  const [contactOpen, setContactOpen] = useState(false);

  useEffect(() => {
    if (!current_host().hasBackend) return;
    appFacility
      .version()
      .then((v) => mounted.current && setVersion(v))
      .catch(() => undefined);
  }, [mounted]);

  const openLink = (url: string) => open_external_url(url).catch((error) => toast.error(command_error_text(error)));

  return (
    <>
      <h2 className="px-1 text-xs font-medium uppercase tracking-wide text-gray-500">{t("about.title")}</h2>
      <SettingsCard>
        <SettingsLinkRow title={t("about.contact")} link="contact" onClick={() => setContactOpen(true)} />
        <SettingsLinkRow
          title={t("about.exportLogs")}
          onClick={() => void export_logs_to_file(t("about.exportLogs"), t("about.logsExported"))}
        />
        <AnalyticsSwitch />
        <div className="py-4 text-sm">
          <p className="font-medium text-gray-900" data-testid="about-version">
            {tc("appName")} v{version}
          </p>
          <p className="mt-1 text-gray-500">{t("about.description")}</p>
          <div className="mt-2 flex flex-wrap gap-4">
            {ABOUT_LINKS.map((link) => (
              <a
                key={link.key}
                href={SITE_BASE_URL + link.path}
                className="text-blue-600 hover:underline"
                onClick={(e) => {
                  e.preventDefault();
                  void openLink(SITE_BASE_URL + link.path);
                }}
              >
                {t(link.key)}
              </a>
            ))}
          </div>
        </div>
      </SettingsCard>
      {contactOpen && <ContactDialog onClose={() => setContactOpen(false)} />}
    </>
  );
}

export function SettingsIndexPage({ models }: { models: SettingsModelState }) {
  const { t } = useTranslation("settings");
  const tb = useTranslation("byok").t;
  const navigate = useNavigate();
  return (
    <div className="mx-auto flex w-full max-w-[896px] flex-col gap-6">
      <SettingsCard>
        <LanguageRow />
        <AppearanceRow />
        <AutoStartRow />
      </SettingsCard>
      <SettingsCard>
        <SettingsLinkRow title={t("models.title")} link="models" onClick={models.openList} />
        <PathSettingRow
          title={t("models.location")}
          path={models.storagePath}
          placeholder={t("models.locationLoading")}
          disabled={models.migrating || models.downloadRunning}
          onChange={() => void models.changeLocation()}
          onOpen={() => void models.openLocation()}
        />
      </SettingsCard>
      <SettingsCard>
        <SettingsLinkRow title={tb("title")} link="ai" onClick={() => navigate("/settings/ai")} />
      </SettingsCard>
      <SettingsCard>
        <RecordingSourceRow />
        <RecordingDirRow />
      </SettingsCard>
      <UpdateSettingsSlot />
      <AboutCard />
    </div>
  );
}
