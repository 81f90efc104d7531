import { useCallback, useEffect, useState } from "react";
import { authApi } from "../../api/auth";
import { DorvLogo } from "../../components/DorvLogo";
import { useAuth } from "../../hooks/useAuth";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";

export const AUTH_RETRY_LINK_MS = 8000;
export const AUTH_WAIT_MS = 30_000;

// The sign-in dialog (English in every language). The sign-in itself ends in the browser; the back
// end hears the deep link and the main window moves on and closes this dialog.
export function AuthComponent() {
  const { error } = useAuth();
  // Each press starts its own wait, so "Try again" gives the full time again.
  const [attempt, setAttempt] = useState(0);
  const [waiting, setWaiting] = useState(false);
  const [retryShown, setRetryShown] = useState(false);

  const signIn = useCallback(async () => {
    setWaiting(true);
    setRetryShown(false);
    setAttempt((n) => n + 1);
    trackEvent("auth.sign_in_clicked");
    try {
      await authApi.signIn();
    } catch (e) {
      logger.error("❌ Sign-in could not open the browser:", {}, e);
      trackEvent("auth.sign_in_failed", { stage: "open_browser" });
      setWaiting(false);
    }
  }, []);

  useEffect(() => {
    if (!waiting) return;
    const link = setTimeout(() => setRetryShown(true), AUTH_RETRY_LINK_MS);
    const end = setTimeout(() => {
      setWaiting(false);
      setRetryShown(false);
    }, AUTH_WAIT_MS);
    return () => {
      clearTimeout(link);
      clearTimeout(end);
    };
  }, [waiting, attempt]);

  return (
    <div className="onboarding-page auth-page" data-testid="view-auth">
      <DorvLogo size={56} />
      <h1>Sign in to continue</h1>
      {error && (
        <div className="onboarding-error" role="alert" data-testid="auth-error">
          {error}
        </div>
      )}
      <button type="button" className="onboarding-primary" data-testid="auth-sign-in" disabled={waiting} onClick={() => void signIn()}>
        {waiting ? "Waiting for browser..." : "Sign in"}
      </button>
      {waiting && <p className="onboarding-hint">Complete sign-in in your browser — you'll be redirected back automatically.</p>}
      {waiting && retryShown && (
        <button type="button" className="onboarding-link" data-testid="auth-try-again" onClick={() => void signIn()}>
          Didn't work? Try again
        </button>
      )}
    </div>
  );
}
