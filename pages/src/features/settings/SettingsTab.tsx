import { useEffect, useState, type ReactNode } from "react";
import { appInfoApi } from "../../api/app";
import type { PageSettings } from "../../api/settings";
import { fill, languageNames, loadLanguage, translate } from "../../i18n/translate";
import { resolveLanguage, useI18n } from "../../i18n/useI18n";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";
import { hasNotchOnce, useToast } from "../../lib/toast";
import { useSettingsStore } from "../../stores/settingsStore";
import { ConfirmResetModal } from "./ConfirmResetModal";
import { BugIcon, GlobeIcon, MailIcon } from "./icons";
import { ResumeCard } from "./ResumeCard";
import { bugReportUrl, buildAddresses, feedbackMailUrl, type SupportAddresses } from "./supportLinks";
import { useUpdateFlow } from "./updateFlow";

export const autoDeleteChoices = [
  [7, "after_7_days", "After 7 days"],
  [30, "after_30_days", "After 30 days"],
  [90, "after_90_days", "After 3 months"],
  [0, "never_manual", "Never (manual)"],
] as const;

const notchModes = [
  ["notch", "notch_notification_mode_notch", "Dynamic Island only"],
  ["inApp", "notch_notification_mode_inapp", "In-app only"],
  ["both", "notch_notification_mode_both", "Both"],
] as const;

function Card({ title, help, testId, children }: { title: string; help?: string; testId: string; children: ReactNode }) {
  return (
    <section className="settings-card" data-testid={testId}>
      <div className="settings-card-text">
        <h4>{title}</h4>
        {help && <p>{help}</p>}
      </div>
      <div className="settings-card-actions">{children}</div>
    </section>
  );
}

// In the language set just now, not the one this render had.
const translateNow = (ns: string, key: string, fallback: string) => translate(resolveLanguage(useSettingsStore.getState().appLanguage), ns, key, fallback);

const open = (url: string | null) => {
  if (url) appInfoApi.openExternal(url).catch((e) => logger.error("❌ Failed to open link:", {}, e));
};

export function SettingsTab({ addresses = buildAddresses }: { addresses?: SupportAddresses }) {
  const { t } = useI18n();
  const toast = useToast();
  const s = useSettingsStore();
  const [notch, setNotch] = useState(false);
  const [confirmReset, setConfirmReset] = useState(false);
  const update = useUpdateFlow();

  useEffect(() => {
    let live = true;
    void hasNotchOnce().then((v) => live && setNotch(v));
    return () => {
      live = false;
    };
  }, []);

  async function setNotifications(on: boolean) {
    if (!(await s.setEnableNotifications(on))) toast.error(t("settings", "toast_notifications_update_failed", "The notification setting could not be changed."));
  }

  // The back end keeps its shortcuts through a settings reset, so the defaults are bound here too,
  // or the rows would show keys that nothing listens to.
  async function restoreDefaults() {
    const store = useSettingsStore.getState();
    try {
      if (!(await store.resetSettings())) {
        toast.error(t("settings", "toast_reset_failed", "The settings could not be restored."));
        return;
      }
      useSettingsStore.getState().setAppLanguage("en");
      await loadLanguage("en").catch(() => {});
      const bound = await useSettingsStore.getState().resetShortcutSettings();
      toast.success(translateNow("settings", "toast_reset_success", "Settings restored."));
      if (!bound) toast.warning(translateNow("shortcuts_tab", "toast_reset_partial", "Some shortcuts could not be registered."));
      setConfirmReset(false);
    } catch {
      toast.error(t("settings", "toast_reset_failed_now", "The settings can't be restored right now."));
    }
  }

  const u = update.state;
  let status: string | null = null;
  if (u.phase === "checking") status = t("settings", "checking_updates_status", "Checking for updates...");
  else if (u.phase === "available") status = fill(t("settings", "update_available_status", "Update available: v{{version}}"), { version: u.version });
  else if (u.phase === "current") status = t("settings", "update_not_available_status", "Your app is up to date.");
  else if (u.phase === "downloading")
    status = u.percent > 0 ? fill(t("settings", "update_downloading_status", "Downloading update… {{percent}}%"), { percent: Math.round(u.percent) }) : t("settings", "update_start_download_status", "Starting download…");
  else if (u.phase === "ready") status = t("settings", "update_ready_status", "Update installed. Please restart to apply.");
  const error =
    u.error === null
      ? null
      : u.error || (u.failedStep === "download" ? t("settings", "update_download_error_status", "Download failed.") : t("settings", "update_check_error_status", "Unable to check for updates."));
  let updateButton: ReactNode;
  if (u.phase === "available" || u.phase === "downloading" || u.phase === "ready")
    updateButton = (
      <button type="button" className="settings-button primary" data-testid="update-download" disabled={u.phase !== "available"} onClick={() => void update.download()}>
        {u.phase === "downloading" ? t("settings", "downloading_update_btn", "Downloading...") : t("settings", "download_update_btn", "Download Update")}
      </button>
    );
  else
    updateButton = (
      <button type="button" className="settings-button" data-testid="update-check" disabled={u.phase === "checking"} onClick={() => void update.check()}>
        {u.phase === "checking" ? t("settings", "checking_updates_btn", "Checking...") : t("settings", "check_updates_btn", "Check for updates")}
      </button>
    );

  const bugUrl = bugReportUrl(addresses);
  const mailUrl = feedbackMailUrl(addresses);
  return (
    <div className="settings-tab" data-testid="settings-tab">
      <Card title={t("settings", "interface_language_title", "Interface language")} help={t("settings", "app_language_help", "The language of the interface")} testId="card-language">
        <select
          className="settings-select"
          data-testid="language-select"
          aria-label={t("settings", "app_language", "App language")}
          value={s.appLanguage}
          onChange={(e) => {
            const language = e.currentTarget.value;
            s.setAppLanguage(language);
            trackEvent("settings.language_changed", { language });
          }}
        >
          {languageNames.map((l) => (
            <option key={l.code} value={l.code}>
              {l.name}
            </option>
          ))}
        </select>
      </Card>
      <Card title={t("settings", "auto_delete_notes", "Auto-delete notes")} help={t("settings", "auto_delete_help", "Notes older than this are deleted, manual and automatic alike")} testId="card-auto-delete">
        <select
          className="settings-select"
          data-testid="auto-delete-select"
          aria-label={t("settings", "auto_delete_notes", "Auto-delete notes")}
          value={String(s.autoDeleteDays)}
          onChange={(e) => void s.setAutoDeleteDays(Number(e.currentTarget.value))}
        >
          {autoDeleteChoices.map(([days, key, english]) => (
            <option key={days} value={String(days)}>
              {t("settings", key, english)}
            </option>
          ))}
        </select>
      </Card>
      <Card title={t("settings", "notifications", "Notifications")} help={t("settings", "notifications_help", "Show notices when something happens")} testId="card-notifications">
        <button
          type="button"
          role="switch"
          aria-checked={s.enableNotifications}
          aria-label={t("settings", "notifications", "Notifications")}
          className={s.enableNotifications ? "settings-switch on" : "settings-switch"}
          data-testid="notifications-switch"
          onClick={() => void setNotifications(!s.enableNotifications)}
        >
          <span />
        </button>
      </Card>
      {notch && (
        <Card title={t("settings", "notch_notification_style", "Notification style")} help={t("settings", "notch_notification_style_help", "Where notices appear")} testId="card-notch">
          <select
            className="settings-select"
            value={s.notchNotificationMode}
            aria-label={t("settings", "notch_notification_style", "Notification style")}
            onChange={(e) => s.setNotchNotificationMode(e.currentTarget.value as PageSettings["notchNotificationMode"])}
          >
            {notchModes.map(([mode, key, english]) => (
              <option key={mode} value={mode}>
                {t("settings", key, english)}
              </option>
            ))}
          </select>
        </Card>
      )}
      <ResumeCard />
      <Card title={t("settings", "about_support_title", "About & Support")} help={t("settings", "about_support_help", "Find help and tell us what you think")} testId="card-support">
        {addresses.websiteUrl && (
          <button type="button" className="settings-icon-button" data-testid="open-website" aria-label={t("settings", "open_website_btn", "Open website")} title={t("settings", "open_website_btn", "Open website")} onClick={() => open(addresses.websiteUrl)}>
            <GlobeIcon />
          </button>
        )}
        {bugUrl && (
          <button type="button" className="settings-icon-button" data-testid="report-bug" aria-label={t("settings", "report_bug_btn", "Report bug")} title={t("settings", "report_bug_btn", "Report bug")} onClick={() => open(bugUrl)}>
            <BugIcon />
          </button>
        )}
        {mailUrl && (
          <button type="button" className="settings-icon-button" data-testid="send-feedback" aria-label={t("settings", "send_feedback_btn", "Send feedback")} title={t("settings", "send_feedback_btn", "Send feedback")} onClick={() => open(mailUrl)}>
            <MailIcon />
          </button>
        )}
      </Card>
      <Card title={t("settings", "app_updates", "App Updates")} help={t("settings", "updates_help", "Check for a newer version of Dorv")} testId="card-updates">
        <div className="settings-update">
          {updateButton}
          {status && (
            <p className="settings-status" data-testid="update-status">
              {status}
            </p>
          )}
          {error && (
            <p className="settings-error" data-testid="update-error">
              {error}
            </p>
          )}
        </div>
      </Card>
      <Card title={t("settings", "reset_params_title", "Restore defaults")} help={t("settings", "reset_params_subtitle", "Put every setting back to its default value")} testId="card-reset">
        <button type="button" className="settings-button danger" data-testid="restore-defaults" onClick={() => setConfirmReset(true)}>
          {t("settings", "reset_params", "Restore defaults")}
        </button>
      </Card>
      <ConfirmResetModal
        open={confirmReset}
        testId="confirm-global-reset"
        title={t("settings", "confirm_global_reset_title", "Restore defaults?")}
        message={t("settings", "confirm_global_reset_message", "Every setting goes back to its default value, automatic deletion included: notes older than 30 days will be deleted. Your theme is kept.")}
        onConfirm={() => void restoreDefaults()}
        onCancel={() => setConfirmReset(false)}
      />
    </div>
  );
}
