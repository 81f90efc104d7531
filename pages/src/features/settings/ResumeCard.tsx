import { useEffect, useState } from "react";
import { rejectionText } from "../../api/errors";
import { resumeApi, type ResumeStatus } from "../../api/resume";
import { isBridgeAvailable } from "../../api/core";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { useToast } from "../../lib/toast";

// The stored résumé: its file name with Replace and Remove, or an upload button.
export function ResumeCard() {
  const { t } = useI18n();
  const toast = useToast();
  const [resume, setResume] = useState<ResumeStatus | null>(null);
  const [busy, setBusy] = useState(false);

  useEffect(() => {
    if (!isBridgeAvailable()) return;
    let live = true;
    resumeApi.getStatus().then(
      (status) => live && setResume(status ?? null),
      (e) => logger.warn("Resume status unavailable", { error: String(e) }),
    );
    return () => {
      live = false;
    };
  }, []);

  async function upload() {
    setBusy(true);
    try {
      const status = await resumeApi.pickAndUpload();
      if (!status) return;
      setResume(status);
      toast.success(t("settings", "resume_upload_success", "Resume uploaded."));
    } catch (e) {
      toast.error(rejectionText(e) || t("settings", "resume_upload_failed", "Couldn't upload the resume."));
    } finally {
      setBusy(false);
    }
  }

  async function remove() {
    try {
      await resumeApi.clear();
      setResume(null);
      toast.success(t("settings", "resume_remove_success", "Resume removed."));
    } catch {
      toast.error(t("settings", "resume_remove_failed", "Couldn't remove the resume."));
    }
  }

  const uploadLabel = busy
    ? t("settings", "resume_uploading_btn", "Uploading...")
    : resume
      ? t("settings", "resume_replace_btn", "Replace")
      : t("settings", "resume_upload_btn", "Upload resume");
  return (
    <section className="settings-card" data-testid="card-resume">
      <div className="settings-card-text">
        <h4>{t("settings", "resume_title", "Résumé")}</h4>
        <p>{t("settings", "resume_help", "Listen uses your résumé in interview mode (PDF or Word).")}</p>
        {resume && (
          <p className="settings-resume-name" data-testid="resume-name">
            {resume.fileName}
          </p>
        )}
      </div>
      <div className="settings-card-actions">
        <button type="button" className="settings-button" data-testid="resume-upload" disabled={busy} onClick={() => void upload()}>
          {uploadLabel}
        </button>
        {resume && (
          <button type="button" className="settings-button danger" data-testid="resume-remove" disabled={busy} onClick={() => void remove()}>
            {t("settings", "resume_remove_btn", "Remove")}
          </button>
        )}
      </div>
    </section>
  );
}
