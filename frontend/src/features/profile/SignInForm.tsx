import { lazy, Suspense, type ReactNode } from "react";
import type { useSignIn } from "./useSignIn";

// The form arrives as a chunk of its own: most starts never show it.
const LoginPanel = lazy(() => import("./LoginPanel"));

export interface SignInFormProps {
  signIn: ReturnType<typeof useSignIn>;
  /** Runs once a sign-in has succeeded. */
  onSignedIn?: () => void;
  /** Rendered once the form is there (e.g. what moves the focus into it). */
  children?: ReactNode;
}

/** The sign-in form, its fields and steps kept by the owner's `useSignIn`. */
export default function SignInForm({ signIn, onSignedIn, children }: SignInFormProps) {
  return (
    <Suspense fallback={null}>
      <LoginPanel
        email={signIn.email}
        code={signIn.code}
        isLoggingIn={signIn.isLoggingIn}
        onEmailChange={signIn.setEmail}
        onCodeChange={signIn.setCode}
        onLogin={(event) => void signIn.login(event).then((done) => done && onSignedIn?.())}
      />
      {children}
    </Suspense>
  );
}
