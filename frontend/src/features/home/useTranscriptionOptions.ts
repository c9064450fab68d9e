import { useMemo } from "react";
import i18next from "i18next";
import type { TranscribeLanguage } from "../../bridge/commands";
import { useSettingValue } from "../../hooks/useSettingValue";
import { useDefaultModelLanguages } from "./useDefaultModelLanguages";

export interface LanguageOption {
  value: TranscribeLanguage;
  label: string;
}

/** The stored language when the model offers it, else "auto"; the stored value is left as it is. */
export function shown_language(stored: TranscribeLanguage, options: readonly { value: string }[]): TranscribeLanguage {
  return options.some((o) => o.value === stored) ? stored : "auto";
}

/** Speaker identification and recognition language, both stored in the settings. */
export function useTranscriptionOptions() {
  const speaker = useSettingValue(
    "get_speaker_diarization_enabled",
    "set_speaker_diarization_enabled",
    false,
    "enabled",
  );
  const language = useSettingValue("get_transcription_language", "set_transcription_language", "auto", "language");
  const codes = useDefaultModelLanguages();
  const languageOptions = useMemo<LanguageOption[]>(
    () => codes.map((code) => ({ value: code, label: i18next.t(`transcription:languages.${code}`) })),
    // The labels follow the page's language.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [codes, i18next.language],
  );
  return { speaker, language, languageOptions, ready: speaker.ready && language.ready };
}
