import { LoaderCircle, LogOut, User } from "lucide-react";
import { useTranslation } from "react-i18next";
import CreditsSummary from "./CreditsSummary";
import { display_name } from "./format";
import SignInForm from "./SignInForm";
import UsageStatsCard from "./UsageStatsCard";
import { useAccount } from "./useAccount";
import { useSignIn } from "./useSignIn";

/** The account page: sign-in with an e-mail code, or who is signed in, with credits and usage. */
export default function ProfileScreen() {
  const { t } = useTranslation("account");
  const account = useAccount();
  const signIn = useSignIn(account);

  return (
    <div className="h-full overflow-y-auto px-8 pb-8 pt-6" data-screen="profile">
      <div className="mx-auto flex max-w-[56rem] flex-col gap-6">
        {account.checking && (
          <div className="flex items-center justify-end gap-2 text-xs text-gray-500" role="status">
            <LoaderCircle size={14} className="animate-spin" aria-hidden />
            {t("loading")}
          </div>
        )}
        {account.loggedIn ? (
          <div className="flex items-center gap-4 rounded-xl border border-gray-200 bg-surface p-6">
            <div className="flex h-16 w-16 shrink-0 items-center justify-center rounded-full bg-blue-50 text-primary">
              <User size={32} aria-hidden />
            </div>
            <p className="min-w-0 flex-1 truncate text-xl font-bold text-gray-900" data-testid="account-name">
              {display_name(account.user) ?? t("signedIn")}
            </p>
            <button
              type="button"
              aria-label={t("logout")}
              title={t("logout")}
              disabled={signIn.isLoggingOut}
              onClick={() => void signIn.logout()}
              className="flex h-9 w-9 items-center justify-center rounded-lg text-gray-500 hover:bg-gray-100 disabled:cursor-not-allowed disabled:opacity-60"
            >
              {signIn.isLoggingOut ? (
                <LoaderCircle size={16} className="animate-spin" aria-hidden />
              ) : (
                <LogOut size={16} aria-hidden />
              )}
            </button>
          </div>
        ) : (
          <SignInForm signIn={signIn} />
        )}
        <CreditsSummary loggedIn={account.loggedIn} />
        <UsageStatsCard />
      </div>
    </div>
  );
}
