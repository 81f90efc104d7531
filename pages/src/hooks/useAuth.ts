import { useLayoutEffect, useState } from "react";
import { authApi } from "../api/auth";
import { isBridgeAvailable, subscribe } from "../api/core";

export interface AuthView {
  isAuthenticated: boolean;
  isLoading: boolean;
  user: null;
  error: string | null;
}

export const AUTH_POLL_MS = 1000;
export const AUTH_POLL_LIMIT = 30;

const initial: AuthView = { isAuthenticated: false, isLoading: true, user: null, error: null };

export function useAuth(): AuthView {
  const [state, setState] = useState<AuthView>(initial);

  // In the commit of the first render, not a task later: the main window's onboarding waits on the answer.
  useLayoutEffect(() => {
    if (!isBridgeAvailable()) {
      setState({ isAuthenticated: false, isLoading: false, user: null, error: null });
      return;
    }
    let stopped = false;
    let calls = 0;
    let failures = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;

    // One call at a time: the next waits for the answer, so a slow back end is never asked twice at once.
    const poll = async () => {
      calls++;
      try {
        const answer = await authApi.getAuthState();
        if (stopped) return;
        setState({ isAuthenticated: !!answer?.isAuthenticated, isLoading: false, user: null, error: null });
        if (answer?.isAuthenticated) return;
      } catch {
        if (stopped) return;
        failures++;
        if (failures >= AUTH_POLL_LIMIT) {
          setState({ isAuthenticated: false, isLoading: false, user: null, error: "Failed to get auth state" });
          return;
        }
      }
      if (calls < AUTH_POLL_LIMIT) timer = setTimeout(() => void poll(), AUTH_POLL_MS);
    };
    void poll();

    const stops = [
      subscribe(() =>
        authApi.onCallbackSuccess(() => {
          authApi.getAuthState().then(
            (answer) => setState({ isAuthenticated: !!answer?.isAuthenticated, isLoading: false, user: null, error: null }),
            () => {},
          );
        }),
      ),
      subscribe(() => authApi.onCallbackError((payload) => setState((s) => ({ ...s, isLoading: false, error: String(payload) })))),
      subscribe(() => authApi.onSignedOut(() => setState({ isAuthenticated: false, isLoading: false, user: null, error: null }))),
    ];
    return () => {
      stopped = true;
      clearTimeout(timer);
      stops.forEach((s) => s());
    };
  }, []);

  return state;
}
