import { CloudUpload } from "lucide-react";
import { useTranslation } from "react-i18next";

export function DropOverlay() {
  const { t } = useTranslation("transcription");
  return (
    <div className="pointer-events-none fixed inset-0 z-40 bg-surface/80">
      <div className="absolute inset-3 flex flex-col items-center justify-center gap-3 rounded-2xl border-2 border-dashed border-blue-300 bg-blue-50/50 text-blue-600">
        <CloudUpload size={32} aria-hidden />
        <span className="text-lg font-semibold">{t("dropOverlay")}</span>
      </div>
    </div>
  );
}
