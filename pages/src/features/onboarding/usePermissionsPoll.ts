import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { permissionsApi, type MicrophoneStatus } from "../../api/permissions";
import { logger } from "../../lib/logger";

export interface PermissionState {
  screen: string;
  accessibility: string;
  microphone: MicrophoneStatus;
  platform: string;
}

export const PERMISSIONS_POLL_MS = 2000;

// Screen recording and accessibility are asked only on macOS; elsewhere the microphone alone decides.
export function permissionsAllowContinuing(p: PermissionState | null): boolean {
  if (!p) return false;
  const mac = p.platform === "darwin";
  return (!mac || p.screen === "granted") && p.microphone === "granted" && (!mac || p.accessibility === "granted");
}

export interface PermissionsPoll {
  canContinue: boolean;
  permissions: PermissionState | null;
  loading: boolean;
  refresh(): Promise<void>;
}

export function usePermissionsPoll(enabled = true, interval = PERMISSIONS_POLL_MS): PermissionsPoll {
  const [permissions, setPermissions] = useState<PermissionState | null>(null);
  // Loading until the first check has answered, so nobody takes "no answer yet" for "missing".
  const [loading, setLoading] = useState(true);
  const live = useRef(true);

  const check = useCallback(async (forceProbe: boolean) => {
    setLoading(true);
    try {
      const [status, microphone] = await Promise.all([permissionsApi.getStatus(), permissionsApi.getMicrophoneStatus({ forceProbe })]);
      if (live.current) setPermissions({ screen: status.screen, accessibility: status.accessibility, platform: status.platform, microphone });
    } catch (e) {
      logger.warn("Permission check failed", { error: String(e) });
    } finally {
      if (live.current) setLoading(false);
    }
  }, []);

  // As the sign-in state: asked in the first commit, as the onboarding's first step waits on it.
  useLayoutEffect(() => {
    live.current = true;
    void check(false);
    return () => {
      live.current = false;
    };
  }, [check]);

  useEffect(() => {
    if (!enabled) return;
    const timer = setInterval(() => void check(false), interval);
    return () => clearInterval(timer);
  }, [enabled, interval, check]);

  const refresh = useCallback(() => check(true), [check]);
  return { canContinue: permissionsAllowContinuing(permissions), permissions, loading, refresh };
}
