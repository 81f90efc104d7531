import { Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState, type ComponentType } from "react";
import { subscribe } from "../../api/core";
import { pageEvents } from "../../api/pageEvents";
import { settingsApi } from "../../api/settings";
import type { AuthView } from "../../hooks/useAuth";
import { trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";
import { useSettingsStore } from "../../stores/settingsStore";
import type { OnboardingStep, StepMachine } from "./steps";
import { usePermissionsPoll } from "./usePermissionsPoll";

export const PERMISSIONS_STEP_POLL_MS = 1500;
export const UPDATE_GUARD_MS = 8000;

type Auth = Pick<AuthView, "isAuthenticated" | "isLoading">;

export interface OnboardingMachine extends StepMachine {
  finishTutorial(): Promise<void>;
}

// The main window's onboarding: tutorial, sign-in, permissions and the update check, in that order,
// each step skipped when there is nothing to do in it.
export function useOnboardingMachine(auth: Auth): OnboardingMachine {
  const [step, setStepState] = useState<OnboardingStep>("loading");
  const perms = usePermissionsPoll(step === "permissions", PERMISSIONS_STEP_POLL_MS);
  const tutorialShown = useRef(false);
  const latest = useRef({ auth, perms });
  latest.current = { auth, perms };

  const setStep = useCallback((next: OnboardingStep) => {
    setStepState(next);
    if (next === "tutorial") tutorialShown.current = true;
    if (next === "done") trackEvent("onboarding.completed", { firstRun: tutorialShown.current });
    else if (next !== "loading") trackEvent("onboarding.step_reached", { step: next });
  }, []);

  const restart = useCallback(() => {
    tutorialShown.current = false;
    setStepState("loading");
  }, []);

  // In the commit that brings the last answer, so the settings are asked for at once.
  useLayoutEffect(() => {
    if (step !== "loading" || auth.isLoading || perms.loading) return;
    let live = true;
    const timer = setTimeout(() => {
      (async () => {
        try {
          const settings = await settingsApi.getSettings();
          const { auth: a, perms: p } = latest.current;
          if (!live) return;
          if (settings?.hasSeenTutorial !== true) setStep("tutorial");
          else if (!a.isAuthenticated) setStep("auth");
          else if (!p.canContinue) setStep("permissions");
          else setStep("update");
        } catch (e) {
          logger.warn("Onboarding could not read the settings", { error: String(e) });
          if (live) setStep("update");
        }
      })();
    }, 0);
    return () => {
      live = false;
      clearTimeout(timer);
    };
  }, [step, auth.isLoading, perms.loading, setStep]);

  // Through the settings store, so the flag is kept in the shared settings every window writes over.
  const finishTutorial = useCallback(async () => {
    if (!(await useSettingsStore.getState().setHasSeenTutorial(true))) logger.warn("The tutorial's seen flag was not saved by the back end");
    const { auth: a, perms: p } = latest.current;
    if (a.isLoading) setStep("loading");
    else if (!a.isAuthenticated) setStep("auth");
    else if (p.loading) setStep("loading");
    else if (!p.canContinue) setStep("permissions");
    else setStep("update");
  }, [setStep]);

  useEffect(() => {
    if (step === "auth" && auth.isAuthenticated && !perms.loading) setStep(perms.canContinue ? "update" : "permissions");
  }, [step, auth.isAuthenticated, perms.loading, perms.canContinue, setStep]);

  useEffect(() => {
    if (step !== "permissions") return;
    return subscribe(() => pageEvents.onPermissionsOnboardingComplete(() => setStep("update")));
  }, [step, setStep]);

  useEffect(() => {
    if (step !== "update") return;
    let guard: ReturnType<typeof setTimeout> | undefined = setTimeout(() => {
      logger.warn("Update check timed out; the onboarding goes on");
      setStep("done");
    }, UPDATE_GUARD_MS);
    const cancelGuard = () => {
      clearTimeout(guard);
      guard = undefined;
    };
    const stops = [subscribe(() => pageEvents.onUpdateFound(cancelGuard)), subscribe(() => pageEvents.onUpdateOnboardingComplete(() => setStep("done")))];
    return () => {
      cancelGuard();
      stops.forEach((stop) => stop());
    };
  }, [step, setStep]);

  return { step, restart, finishTutorial };
}

export interface TutorialProps {
  onComplete: () => void;
}

// The tutorial's showcase videos on the media host.
export const TUTORIAL_VIDEOS: string[] = (import.meta.env.VITE_DORV_TUTORIAL_VIDEOS ?? "").split(" ").filter(Boolean);

// While on: hints that open the way to the videos' host, and hidden muted players that start
// loading them, so the tutorial's videos play at once; all taken away when off.
export function useVideoPreload(on: boolean, videos: string[] = TUTORIAL_VIDEOS) {
  const key = videos.join(" ");
  useEffect(() => {
    const urls = key.split(" ").filter(Boolean);
    if (!on || urls.length === 0) return;
    const added: Element[] = [];
    const link = (rel: string, href: string, as?: string) => {
      const l = document.createElement("link");
      l.rel = rel;
      l.href = href;
      if (as) l.setAttribute("as", as);
      document.head.appendChild(l);
      added.push(l);
    };
    for (const origin of new Set(urls.map((u) => new URL(u).origin))) {
      link("preconnect", origin);
      link("dns-prefetch", origin);
    }
    for (const url of urls) {
      link("preload", url, "video");
      const v = document.createElement("video");
      v.muted = true;
      v.playsInline = true;
      v.preload = "auto";
      v.className = "onboarding-video-preload";
      v.setAttribute("aria-hidden", "true");
      v.src = url;
      document.body.appendChild(v);
      added.push(v);
      v.load();
    }
    return () => added.forEach((e) => e.remove());
  }, [on, key]);
}

// Draws the tutorial on its step and nothing on the others: the other steps show in their own dialogs.
export function LoadingScreen({ machine, Tutorial }: { machine: OnboardingMachine; Tutorial: ComponentType<TutorialProps> }) {
  useVideoPreload(machine.step === "tutorial");
  if (machine.step !== "tutorial") return null;
  return (
    <Suspense fallback={null}>
      <Tutorial onComplete={() => void machine.finishTutorial()} />
    </Suspense>
  );
}
