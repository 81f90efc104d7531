import { useState } from "react";
import { authApi } from "../../api/auth";
import { useAuth } from "../../hooks/useAuth";
import { useI18n } from "../../i18n/useI18n";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";
import { useToast } from "../../lib/toast";
import { useSettingsStore } from "../../stores/settingsStore";
import { ConfirmResetModal } from "./ConfirmResetModal";
import { signOutInOrder } from "./signOut";

export function AccountTab({ signOut = signOutInOrder }: { signOut?: () => Promise<void> }) {
  const { t } = useI18n();
  const toast = useToast();
  const auth = useAuth();
  const [confirm, setConfirm] = useState(false);
  const [signingOut, setSigningOut] = useState(false);
  const [opening, setOpening] = useState(false);

  async function signIn() {
    try {
      await authApi.signIn();
    } catch (e) {
      logger.error("❌ Sign in failed to open:", {}, e);
      toast.error(t("settings", "toast_signin_failed_now", "Unable to open sign in flow."));
    }
  }

  async function confirmSignOut() {
    setSigningOut(true);
    try {
      await signOut();
    } catch (e) {
      logger.error("❌ Sign out failed:", {}, e);
      toast.error(t("settings", "toast_signout_failed_now", "Unable to sign out right now."));
    } finally {
      setSigningOut(false);
      setConfirm(false);
    }
  }

  async function restartTutorial() {
    setOpening(true);
    trackEvent("settings.restart_tutorial_clicked");
    try {
      if (!(await useSettingsStore.getState().restartTutorial())) toast.error(t("settings", "toast_tutorial_open_failed", "The tutorial could not be opened."));
    } catch {
      toast.error(t("settings", "toast_tutorial_open_failed", "The tutorial could not be opened."));
    } finally {
      setOpening(false);
    }
  }

  return (
    <div className="settings-tab" data-testid="account-tab">
      <section className="settings-card" data-testid="card-account">
        <div className="settings-card-text">
          <h4>{t("settings", "account", "Account")}</h4>
          <p>{t("settings", "account_description", "Your Dorv account")}</p>
        </div>
        <div className="settings-card-actions">
          {auth.isAuthenticated ? (
            <button type="button" className="settings-button danger" data-testid="sign-out" onClick={() => setConfirm(true)}>
              {t("settings", "sign_out", "Sign out")}
            </button>
          ) : (
            <button type="button" className="settings-button primary" data-testid="sign-in" disabled={auth.isLoading} onClick={() => void signIn()}>
              {t("settings", "sign_in_btn", "Sign in")}
            </button>
          )}
        </div>
      </section>
      <section className="settings-card" data-testid="card-tutorial">
        <div className="settings-card-text">
          <h4>{t("settings", "restart_tutorial", "Restart tutorial")}</h4>
          <p>{t("settings", "restart_tutorial_help", "Take the guided tour again")}</p>
        </div>
        <div className="settings-card-actions">
          <button type="button" className="settings-button" data-testid="restart-tutorial" disabled={opening} onClick={() => void restartTutorial()}>
            {opening ? t("settings", "opening_tutorial", "Opening...") : t("settings", "restart_tutorial", "Restart tutorial")}
          </button>
        </div>
      </section>
      <ConfirmResetModal
        open={confirm}
        testId="confirm-sign-out"
        title={t("settings", "confirm_sign_out_title", "Sign out?")}
        message={t("settings", "confirm_sign_out_message", "You will need to sign in again to use Dorv.")}
        confirmLabel={t("settings", "confirm_logout_button", "Sign out")}
        busyLabel={t("settings", "closing", "Closing and signing out...")}
        busy={signingOut}
        onConfirm={() => void confirmSignOut()}
        onCancel={() => setConfirm(false)}
      />
    </div>
  );
}
