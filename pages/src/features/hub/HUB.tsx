import { useCallback, useEffect, useRef, useState, useSyncExternalStore } from "react";
import { isBridgeAvailable, subscribe } from "../../api/core";
import { dockApi } from "../../api/dock";
import { realtimeApi } from "../../api/realtime";
import { windowApi } from "../../api/windows";
import { HudButton } from "../../components/HudButton";
import { hudDragSender, useWindowDrag } from "../../hooks/drag";
import type { AuthView } from "../../hooks/useAuth";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { playEntryAnimation } from "./entryAnimation";
import { HubWindows } from "./hubWindows";
import { AskIcon, ListenIcon, NotesIcon, OpacityIcon, SettingsIcon, VisionIcon } from "./icons";
import { hubActive, nextDockZones, noZones } from "./state";

export function useHubWindows(given?: HubWindows): HubWindows {
  const [hub] = useState(() => given ?? new HubWindows());
  useSyncExternalStore(hub.subscribe, () => hub.flags);
  return hub;
}

// Ctrl (or Cmd) with "/" or "?" toggles the shortcut help.
export const isHelpKey = (e: Pick<KeyboardEvent, "key" | "ctrlKey" | "metaKey">) => (e.ctrlKey || e.metaKey) && (e.key === "/" || e.key === "?");

let entryPlayed = false;

export function HUB({ auth, hub: given }: { auth: AuthView; hub?: HubWindows }) {
  const { t, tc } = useI18n();
  const hub = useHubWindows(given);
  const [connected, setConnected] = useState(false);
  const [opacityOpen, setOpacityOpen] = useState(false);
  const [zones, setZones] = useState(noZones);
  const barRef = useRef<HTMLDivElement>(null);
  const rootRef = useRef<HTMLDivElement>(null);

  useWindowDrag(isBridgeAvailable() ? hudDragSender : null, "hud");

  useEffect(() => {
    if (!isBridgeAvailable()) return;
    const stops = [
      subscribe(() =>
        windowApi.onWindowVisibilityChanged((p) => {
          if (!p) return;
          hub.visibilityChanged(p.window, !!p.visible);
          if (p.window === "hubbrightness") setOpacityOpen(!!p.visible);
        }),
      ),
      subscribe(() => realtimeApi.onConnected(() => setConnected(true))),
      subscribe(() => realtimeApi.onDisconnected(() => setConnected(false))),
      subscribe(() => dockApi.onDockZoneChanged((p) => setZones((z) => nextDockZones(z, p)))),
    ];
    return () => stops.forEach((s) => s());
  }, [hub]);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isHelpKey(e)) return;
      e.preventDefault();
      windowApi.openHelpWindow().catch((err) => logger.error("❌ Failed to toggle help window:", {}, err));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  const opacityClick = useCallback(async () => {
    const opening = !opacityOpen;
    setOpacityOpen(opening);
    try {
      if (opening) {
        const rect = barRef.current?.getBoundingClientRect();
        await windowApi.openHubBrightnessWindow(rect ? rect.top + rect.height / 2 : 29);
      } else await windowApi.closeHubBrightnessWindow();
    } catch (e) {
      logger.error("❌ handleOpacityClick failed:", {}, e);
      setOpacityOpen(!opening);
    }
  }, [opacityOpen]);

  // Hidden while the sign-in state is unknown; signed in, the entry animation plays once per window.
  const [appearance, setAppearance] = useState<"hidden" | "shown">("hidden");
  useEffect(() => {
    if (auth.isLoading) return;
    if (!auth.isAuthenticated || entryPlayed || !rootRef.current) {
      setAppearance("shown");
      return;
    }
    entryPlayed = true;
    setAppearance("shown");
    void playEntryAnimation(rootRef.current);
  }, [auth.isLoading, auth.isAuthenticated]);

  const active = hubActive(hub.flags, connected, opacityOpen);
  return (
    <div ref={rootRef} className="hub" data-testid="hub" style={{ visibility: appearance === "hidden" ? "hidden" : undefined }}>
      <div className="hub-quit-card" data-entry="section">
        <button type="button" data-entry="icon" className="hub-quit no-drag" title={tc("close", "Close")} aria-label={tc("close", "Close")} data-testid="hub-quit" onClick={hub.quit}>
          <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
            <path d="M2 2l6 6M8 2l-6 6" stroke="currentColor" strokeWidth="1.6" strokeLinecap="round" />
          </svg>
        </button>
      </div>
      <div className="hub-column">
        <div className="hub-handle" title={tc("move", "Move")} data-testid="hub-handle" />
        <div ref={barRef} className={zones.bar ? "hub-bar dock-zone-active" : "hub-bar"} data-entry="section" data-testid="hub-bar">
          <div className="hub-group">
            <span data-entry="icon">
              <HudButton label={t("windows", "listen_title", "Listen")} active={active.listen} dot={active.live} onClick={hub.listenClick} testId="hub-listen">
                <ListenIcon />
              </HudButton>
            </span>
            <span data-entry="icon">
              <HudButton label={t("windows", "vision_title", "Vision")} active={active.vision} onClick={hub.visionClick} testId="hub-vision">
                <VisionIcon />
              </HudButton>
            </span>
            <span data-entry="icon">
              <HudButton label={t("windows", "ask_title", "Ask")} active={active.ask} onClick={hub.askClick} testId="hub-ask">
                <AskIcon />
              </HudButton>
            </span>
          </div>
          <div className={zones.right ? "hub-group hub-right dock-zone-active" : "hub-group hub-right"} data-entry="section" data-testid="hub-right">
            <span data-entry="icon">
              <HudButton label={t("windows", "notes_title", "Notes")} active={active.notes} onClick={hub.notesClick} testId="hub-notes">
                <NotesIcon />
              </HudButton>
            </span>
            <span data-entry="icon">
              <HudButton label={t("settings", "opacity", "Opacity")} active={active.opacity} onClick={opacityClick} testId="hub-opacity">
                <OpacityIcon />
              </HudButton>
            </span>
            <span data-entry="icon">
              <HudButton label={t("windows", "setting_title", "Settings")} active={active.settings} onClick={hub.settingsClick} testId="hub-settings">
                <SettingsIcon />
              </HudButton>
            </span>
          </div>
        </div>
      </div>
    </div>
  );
}
