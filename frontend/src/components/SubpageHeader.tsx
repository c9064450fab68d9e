import { ArrowLeft } from "lucide-react";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { useLocation } from "react-router";
import { focus_if_lost } from "../lib/focus";

export interface SubpageHeaderProps {
  title: string;
  onBack: () => void;
  disabled?: boolean;
}

export function SubpageHeader({ title, onBack, disabled }: SubpageHeaderProps) {
  const { t } = useTranslation("common");
  const heading = useRef<HTMLHeadingElement>(null);
  const { pathname } = useLocation();
  // The control that opened the page (a row of the page before) is gone: the page's title takes
  // the focus, so that it is announced and Tab goes on from the top of the page.
  useEffect(() => {
    focus_if_lost(heading.current);
  }, [pathname]);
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
      <h1 ref={heading} tabIndex={-1} className="text-sm font-normal text-gray-500 outline-none">
        {title}
      </h1>
    </div>
  );
}
