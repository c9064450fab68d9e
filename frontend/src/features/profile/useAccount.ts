import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { call_command, type CachedUserInfo } from "../../bridge/commands";
import { command_error_text } from "../../bridge/errors";
import { current_host } from "../../platform/host";
import { toast } from "../../stores/toast";
import { remember_login_email } from "./recentEmails";

export interface AccountState {
  checking: boolean;
  loggedIn: boolean;
  user: CachedUserInfo | null;
}

type LoadOutcome =
  { kind: "signedOut" } | { kind: "signedIn"; user: CachedUserInfo | null } | { kind: "outdated" | "failed" };

const SIGNED_OUT: AccountState = { checking: false, loggedIn: false, user: null };

/**
 * The sign-in state as the back end keeps it. Each user of the hook holds its own copy; every load,
 * sign-out and unmount starts a new generation, and answers of an older one are dropped.
 */
export function useAccount() {
  const { t } = useTranslation("account");
  const inShell = current_host().hasBackend;
  const [state, setState] = useState<AccountState>({ checking: inShell, loggedIn: false, user: null });
  const generation = useRef(0);

  const load = useCallback(async (): Promise<LoadOutcome> => {
    const mine = ++generation.current;
    const current = () => generation.current === mine;
    try {
      const present = await call_command("has_access_token");
      if (!present) {
        if (current()) setState(SIGNED_OUT);
        return current() ? { kind: "signedOut" } : { kind: "outdated" };
      }
      const user = await call_command("get_user_info");
      if (!current()) return { kind: "outdated" };
      setState({ checking: false, loggedIn: true, user: user ?? null });
      return { kind: "signedIn", user: user ?? null };
    } catch (failure) {
      if (!current()) return { kind: "outdated" };
      setState((previous) => ({ ...previous, checking: false }));
      toast.error(command_error_text(failure));
      return { kind: "failed" };
    }
  }, []);

  // The fresh record from the service replaces the cached one; a null answer signs the page out.
  const sync = useCallback(async (cached: CachedUserInfo | null) => {
    const mine = generation.current;
    try {
      const fresh = await call_command("sync_user_info");
      if (generation.current !== mine) return;
      setState((previous) => ({ ...previous, loggedIn: fresh !== null, user: fresh }));
    } catch (failure) {
      // A cached record stays on show; without one the failure is worth a word.
      if (cached === null && generation.current === mine) toast.error(command_error_text(failure));
    }
  }, []);

  const reload = useCallback(async () => {
    if (!current_host().hasBackend) return;
    const outcome = await load();
    if (outcome.kind === "signedIn") await sync(outcome.user);
  }, [load, sync]);

  const signedOut = useCallback(() => {
    generation.current += 1;
    setState(SIGNED_OUT);
  }, []);

  const login = useCallback(
    async (email: string, code: string): Promise<boolean> => {
      if (!current_host().hasBackend) return false;
      const address = email.trim();
      try {
        await call_command("email_login", { email: address, code: code.trim() });
      } catch (failure) {
        toast.error(command_error_text(failure));
        return false;
      }
      remember_login_email(address);
      toast.success(t("loginSuccess"));
      // The back end fetches the user record in the background after a sign-in; on a busy machine
      // it may not be stored yet, and the page would show an account without its name until the
      // next visit. Then the record is fetched here.
      const outcome = await load();
      if (outcome.kind === "signedIn" && outcome.user === null) await sync(null);
      return true;
    },
    [load, sync, t],
  );

  const logout = useCallback(async (): Promise<boolean> => {
    if (!current_host().hasBackend) return false;
    try {
      await call_command("logout");
    } catch (failure) {
      toast.error(command_error_text(failure));
      return false;
    }
    signedOut();
    toast.success(t("logoutSuccess"));
    return true;
  }, [signedOut, t]);

  useEffect(() => {
    if (current_host().hasBackend) void reload();
    return () => {
      generation.current += 1;
    };
  }, [reload]);

  return { ...state, reload, login, logout, signedOut };
}
