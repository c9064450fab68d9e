import { ArrowLeft } from "lucide-react";
import { useTranslation } from "react-i18next";

export interface SubpageHeaderProps {
  title: string;
  onBack: () => void;
  disabled?: boolean;
}

export function SubpageHeader({ title, onBack, disabled }: SubpageHeaderProps) {
  const { t } = useTranslation("common");
  return (
    <div className="flex h-10 items-center gap-3">
      <button
        type="button"
        onClick={onBack}
        disabled={disabled}
        className="inline-flex min-w-[72px] items-center gap-1.5 text-sm font-medium text-gray-600 hover:text-gray-900 disabled:cursor-not-allowed disabled:opacity-60"
      >
        <ArrowLeft size={16} aria-hidden />
        {t("back")}
      </button>
      <span aria-hidden className="h-4 w-px bg-gray-200" />
      <span className="text-sm text-gray-500">{title}</span>
    </div>
  );
}
