// Signing out, in order: a running Listen ends first, as its Stop button ends it, and its automatic
// note takes the token before it goes; only then is the token cleared. Signing out while the
// microphone streams would hide the Listen window and leave no Stop within reach.
import { authApi } from "../../api/auth";
import { subscribe } from "../../api/core";
import { pageEvents } from "../../api/pageEvents";
import { realtimeApi } from "../../api/realtime";
import { currentWindow, shellOps } from "../../api/windows";
import { resetAnalytics, trackEvent } from "../../lib/analytics";
import { logger } from "../../lib/logger";

// Longer than the Listen page's own wait for the disconnect after its Stop, plus the token read.
export const LISTEN_STOP_WAIT_MS = 10_000;
export const CLOSE_AFTER_SIGN_OUT_MS = 500;

// Resolves once the Listen page answered, or at once without a Listen page; never later than `waitMs`.
async function stopListen(waitMs: number): Promise<void> {
  let labels: string[] = [];
  try {
    labels = await shellOps.windowLabels();
  } catch (e) {
    logger.warn("Window list unavailable before sign-out", { error: String(e) });
    labels = ["listen"];
  }
  const hasListenPage = labels.includes("listen");
  let answered: () => void = () => {};
  const answer = new Promise<void>((resolve) => (answered = resolve));
  const stop = hasListenPage ? subscribe(() => pageEvents.onReadyForSignOut(() => answered())) : () => {};
  let timer: ReturnType<typeof setTimeout> | undefined;
  try {
    if (hasListenPage) await pageEvents.sendStopForSignOut();
    // A session without its page (a page reload mid-session) is stopped all the same.
    await realtimeApi.stopSession().catch((e) => logger.warn("Stop before sign-out failed", { error: String(e) }));
    if (!hasListenPage) return;
    const bound = new Promise<void>((resolve) => (timer = setTimeout(resolve, waitMs)));
    await Promise.race([answer, bound]);
  } finally {
    clearTimeout(timer);
    stop();
  }
}

// Rejects with the back end's text when `sign_out` fails; the Listen steps never stop it.
export async function signOutInOrder(waitMs = LISTEN_STOP_WAIT_MS): Promise<void> {
  trackEvent("auth.sign_out_clicked");
  try {
    await stopListen(waitMs);
  } catch (e) {
    logger.warn("Listen not stopped before sign-out", { error: String(e) });
  }
  await authApi.signOut();
  resetAnalytics();
  setTimeout(() => void currentWindow.close().catch((e) => logger.debug("Settings window not closed", { error: String(e) })), CLOSE_AFTER_SIGN_OUT_MS);
}
