import { useCallback, useEffect, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { subscribe } from "../../api/core";
import { pageEvents } from "../../api/pageEvents";
import { updaterApi } from "../../api/updater";
import { shellOps, windowApi } from "../../api/windows";
import { DorvLogo } from "../../components/DorvLogo";
import { fill } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { useToast } from "../../lib/toast";

// The install failed for want of disk space, as the platforms word it.
export function isNoSpaceError(error: unknown): boolean {
  return /no space left on device|not enough space on the disk/i.test(String(error));
}

export interface UpdatePromptProps {
  version: string;
  downloading: boolean;
  progress: number;
  // The install call is still out after the download (its signature test and the installation).
  installing?: boolean;
  installed?: boolean;
  restarting?: boolean;
  onDownload: () => void;
  onRestart?: () => void;
}

export function UpdatePromptComponent({ version, downloading, progress, installing = false, installed = false, restarting = false, onDownload, onRestart }: UpdatePromptProps) {
  const { t } = useI18n();
  const percent = Math.round(progress);
  if (installed) return <InstalledPrompt version={version} restarting={restarting} onRestart={onRestart} />;
  const description = downloading
    ? fill(t("update_prompt", "downloading_description", "Downloading... {{progress}}%"), { progress: percent })
    : t("update_prompt", "available_description", "Install it now to get the latest improvements.");
  const after = downloading ? (
    <div className="update-progress" data-testid="update-progress">
      <div className="update-progress-head">
        <span>{t("update_prompt", "downloading_panel", "Downloading update...")}</span>
        <span>{percent}%</span>
      </div>
      <div className="update-bar" role="progressbar" aria-label={t("update_prompt", "downloading_bar_label", "Download progress")} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <div style={{ width: `${percent}%` }} />
      </div>
    </div>
  ) : (
    <p className="onboarding-muted">{t("update_prompt", "footer_note", "The new version takes effect when Dorv restarts.")}</p>
  );
  return (
    <UpdateFrame version={version} description={description} after={after}>
        <button type="button" className="onboarding-primary" data-testid="update-download" disabled={downloading || installing} onClick={onDownload}>
          {(downloading || installing) && <span className="onboarding-spin" aria-hidden="true">↻</span>}
          {downloading
            ? t("update_prompt", "downloading_cta", "Downloading...")
            : installing
              ? t("settings", "installing_update_btn", "Installing...")
              : t("update_prompt", "download_update", "Download update")}
        </button>
    </UpdateFrame>
  );
}

// The new version is in place: the program keeps running until the user restarts it or closes the dialog.
function InstalledPrompt({ version, restarting, onRestart }: { version: string; restarting: boolean; onRestart?: () => void }) {
  const { t } = useI18n();
  return (
    <UpdateFrame version={version} description={t("update_prompt", "ready_to_install_description", "The new version is installed. Restart Dorv to start using it.")}>
      <button type="button" className="onboarding-primary" data-testid="update-restart" disabled={restarting} onClick={onRestart}>
        {restarting && <span className="onboarding-spin" aria-hidden="true">↻</span>}
        {t("update_prompt", "restart_install", "Restart now")}
      </button>
    </UpdateFrame>
  );
}

// The prompt's logo, title and card; `children` is the card's button, `after` what follows the card.
function UpdateFrame({ version, description, children, after }: { version: string; description: string; children: ReactNode; after?: ReactNode }) {
  const { t } = useI18n();
  return (
    <div className="onboarding-page update-page" data-testid="update-prompt">
      <DorvLogo size={56} />
      <p className="update-subtitle">{t("update_prompt", "subtitle", "A new version is ready for you.")}</p>
      <section className="update-card">
        <div>
          <h2>{fill(t("update_prompt", "available_title", "Dorv v{{version}} available"), { version })}</h2>
          <p data-testid="update-description">{description}</p>
        </div>
        {children}
      </section>
      {after}
    </div>
  );
}

export interface UpdateCheckState {
  update: { version: string; notes: string | null } | null;
  downloading: boolean;
  progress: number;
  installing: boolean;
  // The install's reply came back: the new version is in place.
  installed: boolean;
}

// The update window's one check and what follows from it. It starts with the page, before its first
// render, as every start of the program waits on its answer before the bar shows.
export class UpdateCheck {
  state: UpdateCheckState = { update: null, downloading: false, progress: 0, installing: false, installed: false };
  private readonly listeners = new Set<() => void>();
  private readonly stops: Array<() => void> = [];
  private live = true;

  start(): this {
    this.stops.push(
      subscribe(() => updaterApi.onProgress((percent) => this.set({ downloading: true, progress: percent }))),
      subscribe(() => updaterApi.onReady(() => this.set({ downloading: false, progress: 100 }))),
    );
    void this.check();
    return this;
  }

  stop(): void {
    this.live = false;
    this.stops.splice(0).forEach((stop) => stop());
  }

  set(change: Partial<UpdateCheckState>): void {
    this.state = { ...this.state, ...change };
    this.listeners.forEach((l) => l());
  }

  watch = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => void this.listeners.delete(listener);
  };

  private async check(): Promise<void> {
    let found: UpdateCheckState["update"] = null;
    try {
      const answer = await updaterApi.checkForUpdate();
      if (answer?.available && answer.version) found = { version: answer.version, notes: answer.body ?? null };
    } catch (e) {
      logger.warn("Update check failed", { error: String(e) });
    }
    if (!this.live) return;
    if (!found) {
      pageEvents.sendUpdateOnboardingComplete().catch((e) => logger.error("❌ Failed to announce the update check's end:", {}, e));
      return;
    }
    this.set({ update: found });
    pageEvents.sendUpdateFound().catch((e) => logger.error("❌ Failed to announce the update:", {}, e));
    windowApi.showUpdateWindow().catch((e) => logger.error("❌ Failed to show the update window:", {}, e));
  }
}

let current: UpdateCheck | null = null;

// The page's check, started once however many callers ask for it.
export function startUpdateCheck(): UpdateCheck {
  current ??= new UpdateCheck().start();
  return current;
}

function endUpdateCheck(check: UpdateCheck): void {
  check.stop();
  if (current === check) current = null;
}

// The update dialog's page: shows the prompt only when the check found something new.
export function UpdateComponent() {
  const { t } = useI18n();
  const toast = useToast();
  const [check] = useState(startUpdateCheck);
  const { update, downloading, progress, installing: pending, installed } = useSyncExternalStore(check.watch, () => check.state);
  const installing = useRef(false);
  const [restarting, setRestarting] = useState(false);

  useEffect(() => () => endUpdateCheck(check), [check]);

  const download = useCallback(async () => {
    if (installing.current) return;
    installing.current = true;
    check.set({ downloading: true, progress: 0, installing: true });
    try {
      await updaterApi.installUpdate();
      check.set({ downloading: false, progress: 100, installing: false, installed: true });
    } catch (e) {
      check.set({ downloading: false, installing: false });
      toast.error(
        isNoSpaceError(e)
          ? t("errors", "update_failed_no_space", "Not enough disk space to install the update. Free up some space and try again.")
          : fill(t("errors", "update_failed", "Update failed: {{error}}. Please try again."), { error: String(e) }),
      );
    } finally {
      installing.current = false;
    }
  }, [check, t, toast]);

  const restart = useCallback(async () => {
    setRestarting(true);
    try {
      await shellOps.restart();
    } catch (e) {
      logger.error("❌ Restart after the update failed:", {}, e);
      setRestarting(false);
    }
  }, []);

  return (
    <div className="onboarding-window" data-testid="view-update">
      {update && (
        <UpdatePromptComponent
          version={update.version}
          downloading={downloading}
          progress={progress}
          installing={pending}
          installed={installed}
          restarting={restarting}
          onDownload={() => void download()}
          onRestart={() => void restart()}
        />
      )}
    </div>
  );
}

export function UpdateWindowRoute() {
  return <UpdateComponent />;
}
