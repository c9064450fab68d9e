import { LoaderCircle, Mail, User } from "lucide-react";
import { useState, type FormEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../components/Button";
import { read_recent_login_emails } from "./recentEmails";
import { useSendCode } from "./useSendCode";

export interface LoginPanelProps {
  email: string;
  code: string;
  isLoggingIn: boolean;
  onEmailChange: (email: string) => void;
  onCodeChange: (code: string) => void;
  onLogin: (event: FormEvent<HTMLFormElement>) => void;
  children?: ReactNode;
}

/** The sign-in form: the owner keeps the fields and signs in; the panel sends the code itself. */
export default function LoginPanel({
  email,
  code,
  isLoggingIn,
  onEmailChange,
  onCodeChange,
  onLogin,
  children,
}: LoginPanelProps) {
  const { t } = useTranslation("account");
  const sendCode = useSendCode();
  const [recent] = useState(read_recent_login_emails);
  const canSubmit = email.trim() !== "" && code.trim() !== "" && !isLoggingIn;

  return (
    <form onSubmit={onLogin} className="rounded-xl border border-gray-200 bg-surface p-6" aria-label={t("login.title")}>
      <div className="flex items-start gap-4">
        <div className="flex h-11 w-11 shrink-0 items-center justify-center rounded-lg bg-blue-50 text-primary">
          <Mail size={22} aria-hidden />
        </div>
        <div className="min-w-0">
          <h2 className="text-base font-semibold text-gray-900">{t("login.title")}</h2>
          <p className="mt-1 text-sm text-gray-500">{t("login.description")}</p>
        </div>
      </div>
      <div className="mt-5 flex flex-col gap-3">
        <input
          type="email"
          value={email}
          placeholder={t("login.email")}
          aria-label={t("login.email")}
          autoComplete="email"
          list="recent-login-emails"
          onChange={(event) => onEmailChange(event.target.value)}
          className="h-11 select-text rounded-lg border border-gray-200 bg-surface px-3 text-sm focus:border-primary"
        />
        <datalist id="recent-login-emails">
          {recent.map((entry) => (
            <option key={entry} value={entry} />
          ))}
        </datalist>
        <div className="flex gap-3">
          <input
            type="text"
            value={code}
            placeholder={t("login.code")}
            aria-label={t("login.code")}
            autoComplete="one-time-code"
            onChange={(event) => onCodeChange(event.target.value)}
            className="h-11 min-w-0 flex-1 select-text rounded-lg border border-gray-200 bg-surface px-3 text-sm tracking-[0.3em] placeholder:tracking-normal focus:border-primary"
          />
          {/* Text in the surface colour: it turns with the theme as the gray-900 background does. */}
          <button
            type="button"
            onClick={() => void sendCode.send(email)}
            disabled={email.trim() === "" || sendCode.disabled}
            className="inline-flex min-h-[44px] items-center justify-center gap-2 rounded-lg bg-gray-900 px-4 text-sm font-medium text-surface hover:bg-gray-800 disabled:cursor-not-allowed disabled:opacity-60 md:min-w-[136px]"
          >
            {sendCode.sending && <LoaderCircle size={16} className="animate-spin" aria-hidden />}
            {sendCode.label}
          </button>
        </div>
        {children}
        <Button type="submit" disabled={!canSubmit} className="h-11 w-full">
          {isLoggingIn ? (
            <LoaderCircle size={16} className="animate-spin" aria-hidden />
          ) : (
            <User size={16} aria-hidden />
          )}
          {t("login.submit")}
        </Button>
      </div>
    </form>
  );
}
