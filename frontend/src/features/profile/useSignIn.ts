import { useState, type FormEvent } from "react";
import { useTranslation } from "react-i18next";
import { confirm_dialog } from "../../bridge/helpers";
import { toast } from "../../stores/toast";
import { read_recent_login_emails } from "./recentEmails";
import type { useAccount } from "./useAccount";

type Account = Pick<ReturnType<typeof useAccount>, "login" | "logout">;

/**
 * The fields and steps of signing in and out, shared by every place that offers them: the e-mail
 * starts as the latest one used, each step reports whether it went through.
 */
export function useSignIn(account: Account) {
  const { t } = useTranslation(["account", "common"]);
  const [email, setEmail] = useState(() => read_recent_login_emails()[0] ?? "");
  const [code, setCode] = useState("");
  const [isLoggingIn, setIsLoggingIn] = useState(false);
  const [isLoggingOut, setIsLoggingOut] = useState(false);

  const login = async (event: FormEvent<HTMLFormElement>): Promise<boolean> => {
    event.preventDefault();
    if (email.trim() === "" || code.trim() === "") {
      toast.error(t("credentialsRequired"));
      return false;
    }
    toast.dismiss();
    setIsLoggingIn(true);
    const done = await account.login(email, code);
    if (done) setCode("");
    setIsLoggingIn(false);
    return done;
  };

  /** Signs out, after asking first when `ask` (the profile screen asks; the account dialog does not). */
  const logout = async (ask = true): Promise<boolean> => {
    if (ask) {
      const confirmed = await confirm_dialog(t("logoutConfirm"), {
        title: t("logoutTitle"),
        kind: "warning",
        okLabel: t("logoutTitle"),
        cancelLabel: t("common:cancel"),
      });
      if (!confirmed) return false;
    }
    toast.dismiss();
    setIsLoggingOut(true);
    const done = await account.logout();
    setIsLoggingOut(false);
    return done;
  };

  return { email, setEmail, code, setCode, isLoggingIn, isLoggingOut, login, logout };
}
