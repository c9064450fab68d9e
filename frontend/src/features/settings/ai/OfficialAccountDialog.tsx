// The official service's account, opened from its card on the AI services page.
import { LoaderCircle } from "lucide-react";
import { useEffect, useRef, type RefObject } from "react";
import { useTranslation } from "react-i18next";
import { Button } from "../../../components/Button";
import { focus_first_control, Modal } from "../../../components/Modal";
import CreditsSummary from "../../profile/CreditsSummary";
import { display_name } from "../../profile/format";
import SignInForm from "../../profile/SignInForm";
import type { useAccount } from "../../profile/useAccount";
import { useSignIn } from "../../profile/useSignIn";

export interface OfficialAccountDialogProps {
  account: ReturnType<typeof useAccount>;
  onClose: () => void;
}

// The sign-in form arrives as a chunk of its own: its first field takes the focus once it is there.
function FocusFirstField({ within }: { within: RefObject<HTMLDivElement | null> }) {
  useEffect(() => focus_first_control(within.current), [within]);
  return null;
}

export function OfficialAccountDialog({ account, onClose }: OfficialAccountDialogProps) {
  const { t } = useTranslation(["ai", "account"]);
  const signIn = useSignIn(account);
  const body = useRef<HTMLDivElement>(null);
  const { reload } = account;

  useEffect(() => {
    void reload();
  }, [reload]);

  return (
    <Modal
      title={t("officialAccount")}
      titleId="official-account-title"
      closeLabel={t("close")}
      onClose={onClose}
      closeBlocked={signIn.isLoggingIn || signIn.isLoggingOut}
      widthClass="max-w-[28rem]"
    >
      <div ref={body} className="flex flex-col gap-4">
        {account.loggedIn ? (
          <>
            <p className="select-text break-all text-sm font-medium text-gray-900" data-testid="official-account-email">
              {account.user?.email || display_name(account.user) || t("account:signedIn")}
            </p>
            <CreditsSummary loggedIn />
            <Button
              variant="secondary"
              className="self-start"
              disabled={signIn.isLoggingOut}
              onClick={() => void signIn.logout(false).then((done) => done && onClose())}
            >
              {signIn.isLoggingOut && <LoaderCircle size={16} className="animate-spin" aria-hidden />}
              {t("account:logout")}
            </Button>
          </>
        ) : (
          <SignInForm signIn={signIn} onSignedIn={onClose}>
            <FocusFirstField within={body} />
          </SignInForm>
        )}
      </div>
    </Modal>
  );
}
