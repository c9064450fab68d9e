import { FolderOpen } from "lucide-react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";

export interface PathSettingRowProps {
  title: string;
  path: string;
  placeholder: string;
  disabled?: boolean;
  onChange: () => void;
  onOpen: () => void;
}

/** A folder setting: the path (or the placeholder), an open-folder button and "Change". */
export function PathSettingRow({ title, path, placeholder, disabled, onChange, onOpen }: PathSettingRowProps) {
  const { t } = useTranslation("settings");
  return (
    <div className="flex min-h-16 items-center justify-between gap-6 py-3">
      <p className="text-sm font-medium text-gray-900">{title}</p>
      <div className="flex w-80 shrink-0 items-center gap-2">
        <div className="flex h-9 min-w-0 flex-1 items-center rounded-lg border border-gray-200 bg-canvas pl-3 pr-1">
          <span
            className="min-w-0 flex-1 truncate text-sm text-gray-700"
            title={path || undefined}
            data-testid="path-text"
          >
            {path || placeholder}
          </span>
          <button
            type="button"
            aria-label={t("pathSetting.open")}
            title={t("pathSetting.open")}
            disabled={!path}
            onClick={onOpen}
            className="p-1 text-gray-500 hover:text-gray-800 disabled:opacity-40"
          >
            <FolderOpen size={16} aria-hidden />
          </button>
        </div>
        <Button variant="secondary" size="sm" disabled={disabled} onClick={onChange}>
          {t("pathSetting.change")}
        </Button>
      </div>
    </div>
  );
}
