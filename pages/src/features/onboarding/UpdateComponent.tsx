import { useCallback, useEffect, useRef, useState } from "react";
import { subscribe } from "../../api/core";
import { pageEvents } from "../../api/pageEvents";
import { updaterApi } from "../../api/updater";
import { windowApi } from "../../api/windows";
import { DorvLogo } from "../../components/DorvLogo";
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
  onDownload: () => void;
}

export function UpdatePromptComponent({ version, downloading, progress, onDownload }: UpdatePromptProps) {
  const { t } = useI18n();
  const percent = Math.round(progress);
  return (
    <div className="onboarding-page update-page" data-testid="update-prompt">
      <DorvLogo size={56} />
      <p className="update-subtitle">{t("update_prompt", "subtitle", "A new version is ready for you.")}</p>
      <section className="update-card">
        <div>
          <h2>{t("update_prompt", "available_title", "Dorv v{{version}} available").replace("{{version}}", version)}</h2>
          <p data-testid="update-description">
            {downloading
              ? t("update_prompt", "downloading_description", "Downloading... {{progress}}%").replace("{{progress}}", String(percent))
              : t("update_prompt", "available_description", "Install it now to get the latest improvements.")}
          </p>
        </div>
        <button type="button" className="onboarding-primary" data-testid="update-download" disabled={downloading} onClick={onDownload}>
          {downloading && <span className="onboarding-spin" aria-hidden="true">↻</span>}
          {downloading ? t("update_prompt", "downloading_cta", "Downloading...") : t("update_prompt", "download_update", "Download update")}
        </button>
      </section>
      {downloading ? (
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
        <p className="onboarding-muted">{t("update_prompt", "footer_note", "Dorv restarts after the update.")}</p>
      )}
    </div>
  );
}

// The update dialog's page: checks once, and shows the prompt only when there is something new.
export function UpdateComponent() {
  const { t } = useI18n();
  const toast = useToast();
  const [update, setUpdate] = useState<{ version: string; notes: string | null } | null>(null);
  const [downloading, setDownloading] = useState(false);
  const [progress, setProgress] = useState(0);
  const installing = useRef(false);

  useEffect(() => {
    let live = true;
    const stops = [
      subscribe(() =>
        updaterApi.onProgress((percent) => {
          setDownloading(true);
          setProgress(percent);
        }),
      ),
      subscribe(() =>
        updaterApi.onReady(() => {
          setDownloading(false);
          setProgress(100);
        }),
      ),
    ];
    (async () => {
      let found: { version: string; notes: string | null } | null = null;
      try {
        const answer = await updaterApi.checkForUpdate();
        if (answer?.available && answer.version) found = { version: answer.version, notes: answer.body ?? null };
      } catch (e) {
        logger.warn("Update check failed", { error: String(e) });
      }
      if (!live) return;
      if (!found) {
        pageEvents.sendUpdateOnboardingComplete().catch((e) => logger.error("❌ Failed to announce the update check's end:", {}, e));
        return;
      }
      setUpdate(found);
      pageEvents.sendUpdateFound().catch((e) => logger.error("❌ Failed to announce the update:", {}, e));
      windowApi.showUpdateWindow().catch((e) => logger.error("❌ Failed to show the update window:", {}, e));
    })();
    return () => {
      live = false;
      stops.forEach((stop) => stop());
    };
  }, []);

  const download = useCallback(async () => {
    if (installing.current) return;
    installing.current = true;
    setDownloading(true);
    setProgress(0);
    try {
      await updaterApi.installUpdate();
    } catch (e) {
      setDownloading(false);
      toast.error(
        isNoSpaceError(e)
          ? t("errors", "update_failed_no_space", "Not enough disk space to install the update. Free up some space and try again.")
          : t("errors", "update_failed", "Update failed: {{error}}. Please try again.").replace("{{error}}", String(e)),
      );
    } finally {
      installing.current = false;
    }
  }, [t, toast]);

  return (
    <div className="onboarding-window" data-testid="view-update">
      {update && <UpdatePromptComponent version={update.version} downloading={downloading} progress={progress} onDownload={() => void download()} />}
    </div>
  );
}

export function UpdateWindowRoute() {
  return <UpdateComponent />;
}
