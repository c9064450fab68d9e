import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call_command, type RecordingSource, type RecordingSourceList } from "../../bridge/commands";
import { error_message_of } from "../../bridge/errors";
import { log_ui } from "../../bridge/log";
import { Select } from "../../components/Select";
import { useSettingValue } from "../../hooks/useSettingValue";
import { current_host } from "../../platform/host";

const MIC = "microphone:";

function picker_value(source: RecordingSource, list: RecordingSourceList): string {
  if (source.kind !== "microphone") return source.kind;
  return source.device != null && list.microphones.includes(source.device) ? MIC + source.device : MIC;
}

function source_of(value: string): RecordingSource {
  if (value === "systemAudio" || value === "microphoneAndSystemAudio") return { kind: value };
  const device = value.slice(MIC.length);
  return { kind: "microphone", device: device === "" ? null : device };
}

/** The stored recording source; changeable while idle or paused. */
export function RecordingSourcePicker({ locked }: { locked: boolean }) {
  const { t } = useTranslation("recording");
  const binding = useSettingValue(
    "get_recording_source",
    "set_recording_source",
    { kind: "microphone", device: null } as RecordingSource,
    "source",
  );
  const [list, setList] = useState<RecordingSourceList>({ microphones: [], systemAudio: true });

  // Loaded on mount and whenever the picker is touched, so a newly plugged microphone appears.
  const load = useCallback(() => {
    if (!current_host().hasBackend) return;
    call_command("list_recording_sources")
      .then(setList)
      .catch((error) => log_ui("warn", "[recording][ui] list_sources_failed", { error: error_message_of(error) }));
  }, []);
  useEffect(load, [load]);

  const options = [
    { value: MIC, label: t("defaultMicrophone") },
    ...list.microphones.map((name) => ({ value: MIC + name, label: name })),
    {
      value: "systemAudio",
      label: list.systemAudio ? t("systemAudio") : t("systemAudioUnsupported"),
      disabled: !list.systemAudio,
    },
    {
      value: "microphoneAndSystemAudio",
      label: list.systemAudio ? t("microphoneAndSystemAudio") : t("microphoneAndSystemAudioUnsupported"),
      disabled: !list.systemAudio,
    },
  ];
  return (
    <div className="w-48" onPointerDown={load} onFocus={load}>
      <Select
        label={t("source")}
        value={picker_value(binding.value as RecordingSource, list)}
        options={options}
        onChange={(value) => void binding.update(source_of(value))}
        disabled={!binding.ready || locked}
        compact
      />
    </div>
  );
}
