import { useCallback, useEffect, useRef, useState } from "react";
import { pageEvents } from "../../api/pageEvents";
import { permissionsApi } from "../../api/permissions";
import { DorvLogo } from "../../components/DorvLogo";
import { useI18n } from "../../i18n/useI18n";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";
import { allGranted, microphoneAction, microphoneNote, permissionRows, rowGranted, type PermissionRow } from "./permissionRules";
import { usePermissionsPoll } from "./usePermissionsPoll";

export const SCREEN_REFRESH_MS = 600;
export const MICROPHONE_REFRESH_MS = 800;
export const COMPLETE_DELAY_MS = 500;
// The guide video on the maker's media host; none in a build without one.
export const GUIDE_VIDEO_URL: string = import.meta.env.VITE_DORV_PERMISSIONS_GUIDE_VIDEO ?? "";

type Tone = "success" | "error" | "info";
interface RowStatus {
  row: PermissionRow;
  tone: Tone;
  text: string;
}

const rowTexts: Record<PermissionRow, { title: string; description?: string; action: string }> = {
  screen: {
    title: "Screen Recording Permission",
    description:
      "Dorv needs to capture your screen and system audio. In System Settings, enable both the screen recording AND system audio recording toggles for Dorv.",
    action: "Allow Screen Recording",
  },
  microphone: { title: "Microphone Permission", action: "Allow Microphone" },
  accessibility: {
    title: "Accessibility Permission",
    description: "Allows precise mouse tracking and global shortcuts while recording.",
    action: "Allow Accessibility",
  },
};
const busyTexts: Record<PermissionRow, string> = { screen: "Opening...", microphone: "Requesting...", accessibility: "Opening..." };

function HelpDialog({ onClose }: { onClose: () => void }) {
  const [failed, setFailed] = useState(false);
  return (
    <div className="onboarding-modal-backdrop">
      <div className="onboarding-modal" role="dialog" aria-modal="true" aria-labelledby="permissions-help-title" data-testid="permissions-help">
        <h2 id="permissions-help-title">How to add Dorv to permissions</h2>
        <p>
          In System Settings, click <b>+</b>, open <b>Applications</b>, then choose <b>Dorv.app</b>.
        </p>
        {GUIDE_VIDEO_URL && !failed && (
          <video className="onboarding-guide-video" src={GUIDE_VIDEO_URL} autoPlay loop muted playsInline data-testid="permissions-help-video" onError={() => setFailed(true)} />
        )}
        {GUIDE_VIDEO_URL && failed && <p className="onboarding-muted">Video unavailable for now. URL: {GUIDE_VIDEO_URL}</p>}
        <button type="button" className="onboarding-secondary" onClick={onClose}>
          Close
        </button>
      </div>
    </div>
  );
}

// The permissions dialog (English in every language, but for the shared microphone texts).
export function PermissionComponent() {
  const { tc } = useI18n();
  const { permissions, refresh } = usePermissionsPoll();
  const mac = permissions?.platform === "darwin";
  const [status, setStatus] = useState<RowStatus | null>(null);
  const [busy, setBusy] = useState<PermissionRow | "refresh" | "restart" | null>(null);
  const [openedSettings, setOpenedSettings] = useState(false);
  const [advice, setAdvice] = useState(false);
  const [done, setDone] = useState(false);
  const [help, setHelp] = useState(false);
  const hadToGrant = useRef(false);
  const timers = useRef<ReturnType<typeof setTimeout>[]>([]);
  const later = useCallback((ms: number, run: () => void) => void timers.current.push(setTimeout(run, ms)), []);

  useEffect(() => {
    trackEvent("permissions.onboarding.viewed");
    const pending = timers.current;
    return () => pending.forEach(clearTimeout);
  }, []);

  // Coming back from System Settings: look again at once, probing the microphone itself.
  useEffect(() => {
    const again = () => {
      if (document.visibilityState === "visible") void refresh();
    };
    window.addEventListener("focus", again);
    document.addEventListener("visibilitychange", again);
    return () => {
      window.removeEventListener("focus", again);
      document.removeEventListener("visibilitychange", again);
    };
  }, [refresh]);

  const finish = useCallback(
    (restarted: boolean) => {
      setDone(true);
      trackEvent("permissions.onboarding.completed", { restarted });
      later(COMPLETE_DELAY_MS, () => void pageEvents.sendPermissionsOnboardingComplete().catch((e) => logger.error("❌ Failed to announce the permissions' end:", {}, e)));
    },
    [later],
  );

  useEffect(() => {
    if (!permissions || done || advice) return;
    if (!allGranted(permissions)) {
      hadToGrant.current = true;
      return;
    }
    if (!hadToGrant.current || !mac) finish(false);
    else setAdvice(true);
  }, [permissions, done, advice, mac, finish]);

  const say = (row: PermissionRow, tone: Tone, text: string) => setStatus({ row, tone, text });

  async function openPane(row: "screen" | "accessibility") {
    setBusy(row);
    setOpenedSettings(true);
    say(row, "info", "Opening System Settings...");
    trackEvent("permissions.open_settings", { target: row });
    try {
      if (row === "screen") await permissionsApi.requestScreenCapture();
      await permissionsApi.openSettings(row);
      say(row, "success", "Settings opened. Enable permission, then come back.");
      later(SCREEN_REFRESH_MS, () => void refresh());
    } catch (e) {
      logger.warn("Could not open System Settings", { error: String(e) });
      say(row, "error", "Could not open System Settings. Please try again.");
    } finally {
      setBusy(null);
    }
  }

  async function askMicrophone() {
    setBusy("microphone");
    say("microphone", "info", "Requesting microphone access...");
    trackEvent("permissions.request_microphone");
    try {
      const answer = await permissionsApi.requestMicrophone();
      if (answer.granted) {
        say("microphone", "success", "Microphone request sent successfully.");
        later(MICROPHONE_REFRESH_MS, () => void refresh());
        return;
      }
      trackEvent("permissions.microphone_request_failed", { reason: answer.reason });
      const device = microphoneNote(answer.reason === "device-not-found" || answer.reason === "device-unavailable" ? answer.reason : undefined);
      if (device) {
        say("microphone", "error", tc(device.key, device.text));
        return;
      }
      try {
        await permissionsApi.openSettings("microphone");
        say("microphone", "info", "System Settings opened for microphone access.");
      } catch {
        say("microphone", "error", "Could not open microphone settings. Please try again.");
      }
      later(MICROPHONE_REFRESH_MS, () => void refresh());
    } catch (e) {
      logger.warn("Microphone request failed", { error: String(e) });
      say("microphone", "error", "Microphone request failed. Please try again.");
    } finally {
      setBusy(null);
    }
  }

  async function refreshNow() {
    setBusy("refresh");
    try {
      await refresh();
    } finally {
      setBusy(null);
    }
  }

  function restart() {
    setBusy("restart");
    permissionsApi.restart().catch((e) => {
      logger.error("❌ Restart failed:", {}, e);
      setBusy(null);
    });
  }

  if (done)
    return (
      <div className="onboarding-page onboarding-done" data-testid="view-permissions" data-done="true">
        <DorvLogo size={56} />
      </div>
    );

  const restartButton = (
    <button type="button" className="onboarding-primary" data-testid="permissions-restart" disabled={busy === "restart"} onClick={restart}>
      {busy === "restart" ? "Restarting..." : "Restart now"}
    </button>
  );

  return (
    <div className="onboarding-page permissions-page" data-testid="view-permissions">
      <header className="permissions-header">
        <DorvLogo size={40} />
        <h1>Let’s get your setup ready.</h1>
        <button type="button" className="onboarding-secondary" data-testid="permissions-refresh" disabled={busy === "refresh"} onClick={() => void refreshNow()}>
          <span className={busy === "refresh" ? "onboarding-spin" : undefined} aria-hidden="true">
            ↻
          </span>{" "}
          {busy === "refresh" ? "Refreshing..." : "Refresh status"}
        </button>
      </header>
      {permissionRows(permissions).map((row) => {
        const granted = rowGranted(row, permissions);
        const texts = rowTexts[row];
        const mic = row === "microphone" ? microphoneAction(permissions?.microphone) : null;
        const label = mic?.key ? tc(mic.key, mic.text) : texts.action;
        const own = status?.row === row ? status : null;
        const note = row === "microphone" && !own ? microphoneNote(permissions?.microphone) : null;
        const press = row === "microphone" ? askMicrophone : () => openPane(row as "screen" | "accessibility");
        return (
          <section key={row} className="permission-row" data-testid={`permission-${row}`} data-granted={granted}>
            <div className="permission-text">
              <h2>
                {granted && <span className="permission-check">✓</span>} {texts.title}
              </h2>
              <p>{row === "microphone" ? tc("microphone_connected_required", "A connected microphone is required to start Listen.") : texts.description}</p>
              {own && (
                <p className={`permission-status ${own.tone}`} data-testid={`permission-${row}-status`}>
                  {own.text}
                </p>
              )}
              {note && (
                <p className="permission-status error" data-testid={`permission-${row}-status`}>
                  {tc(note.key, note.text)}
                </p>
              )}
            </div>
            <button type="button" className="onboarding-primary" data-testid={`permission-${row}-button`} disabled={granted || busy === row} onClick={() => void (granted ? undefined : press())}>
              {granted ? "✓ Granted" : busy === row ? busyTexts[row] : label}
            </button>
          </section>
        );
      })}
      {advice && (
        <div className="permissions-box" data-testid="permissions-advice">
          <p>Permissions complete. Restarting now is recommended to ensure all system changes are fully applied.</p>
          {restartButton}
          <button type="button" className="onboarding-secondary" onClick={() => finish(true)}>
            Continue without restart
          </button>
        </div>
      )}
      {mac && openedSettings && !advice && !allGranted(permissions) && (
        <div className="permissions-box" data-testid="permissions-restart-hint">
          <p>Already enabled this in System Settings? macOS sometimes needs the app to restart before it notices.</p>
          {restartButton}
        </div>
      )}
      <button
        type="button"
        className="onboarding-link"
        data-testid="permissions-help-open"
        onClick={() => {
          trackEvent("permissions.help_modal.opened");
          setHelp(true);
        }}
      >
        Don't see Dorv in the list?
      </button>
      {help && <HelpDialog onClose={() => setHelp(false)} />}
    </div>
  );
}

export function PermissionsWindowRoute() {
  return <PermissionComponent />;
}
