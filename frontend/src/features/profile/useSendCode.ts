import { useCallback, useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { call_command } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { current_ui_locale } from "../../i18n";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";

export const RESEND_CODE_SECONDS = 60;

/** Asks the back end to mail a sign-in code, then counts down before another may be sent. */
export function useSendCode() {
  const { t } = useTranslation("account");
  const [sending, setSending] = useState(false);
  const [secondsLeft, setSecondsLeft] = useState(0);

  useEffect(() => {
    if (secondsLeft <= 0) return;
    const timer = setTimeout(() => setSecondsLeft((left) => Math.max(0, left - 1)), 1000);
    return () => clearTimeout(timer);
  }, [secondsLeft]);

  const send = useCallback(
    async (email: string) => {
      if (!current_host().hasBackend || sending || secondsLeft > 0) return;
      setSending(true);
      try {
        await call_command("send_email_code", { email: email.trim(), locale: current_ui_locale() });
        setSecondsLeft(RESEND_CODE_SECONDS);
        toast.success(t("codeSent"));
      } catch (failure) {
        toast.error(command_error_text(failure));
      } finally {
        setSending(false);
      }
    },
    [sending, secondsLeft, t],
  );

  const label = secondsLeft > 0 ? t("login.resendIn", { seconds: secondsLeft }) : t("login.sendCode");
  return { sending, secondsLeft, disabled: sending || secondsLeft > 0, label, send };
}
