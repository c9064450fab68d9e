import { Check, Copy } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import contactQr from "../assets/contact-qr.svg";
import { SUPPORT_EMAIL } from "../config/build";
import { copy_text_to_clipboard } from "../bridge/helpers";
import { current_host } from "../platform/host";
import { export_logs_to_file } from "../lib/exportLogs";
import { toast } from "../stores/toast";
import { Button } from "./Button";
import { Modal } from "./Modal";

export function ContactDialog({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation("settings");
  const [copied, setCopied] = useState(false);

  const copyEmail = async () => {
    try {
      await copy_text_to_clipboard(SUPPORT_EMAIL);
      setCopied(true);
    } catch {
      toast.error(t("about.copyFailed"));
    }
  };

  return (
    <Modal
      title={t("about.contactMethods")}
      titleId="contact-author-title"
      closeLabel={t("about.close")}
      onClose={onClose}
    >
      <div className="flex flex-col gap-5 sm:grid sm:grid-cols-[176px_1fr]">
        <img src={contactQr} alt={t("about.wechatQrAlt")} width={176} className="w-[176px] rounded-lg bg-white p-2" />
        <div className="flex flex-col justify-center gap-3">
          <p className="text-sm text-gray-700">{t("about.wechat")}</p>
          <hr className="border-gray-200" />
          <div className="text-sm text-gray-500">{t("about.email")}</div>
          <div className="flex items-center gap-2">
            <span className="select-text break-all text-sm font-medium text-gray-900">{SUPPORT_EMAIL}</span>
            <Button
              variant="secondary"
              size="sm"
              className="shrink-0 whitespace-nowrap"
              onClick={copyEmail}
              aria-label={copied ? t("about.copied") : t("about.copy")}
            >
              {copied ? <Check size={14} aria-hidden /> : <Copy size={14} aria-hidden />}
              {copied ? t("about.copied") : t("about.copy")}
            </Button>
          </div>
        </div>
      </div>
      {current_host().hasBackend && (
        <div className="mt-5 flex items-center justify-between gap-3 border-t border-gray-100 pt-4">
          <p className="text-xs text-gray-500">{t("about.exportLogsHint")}</p>
          {/* A button one line high: its label keeps to one line and the hint beside it wraps. */}
          <Button
            variant="secondary"
            size="sm"
            className="shrink-0 whitespace-nowrap"
            onClick={() => void export_logs_to_file(t("about.exportLogs"), t("about.logsExported"))}
          >
            {t("about.exportLogs")}
          </Button>
        </div>
      )}
    </Modal>
  );
}
