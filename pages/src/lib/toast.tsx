import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { notchApi } from "../api/notch";
import { useI18n } from "../i18n/useI18n";
import { useSettingsStore } from "../stores/settingsStore";

export type ToastType = "success" | "error" | "warning" | "info";
export interface ToastAction {
  label: string;
  onClick: () => void;
}
export interface Toast {
  id: string;
  message: string;
  type: ToastType;
  duration: number;
  action?: ToastAction;
  phase: "entering" | "shown" | "leaving";
}

const MAX_TOASTS = 5;
const DEFAULT_DURATION = 4000;
const FADE_IN_MS = 10;
const LEAVE_MS = 300;

// Asked once per window; a failed answer counts as no notch.
let notchAnswer: Promise<boolean> | null = null;
export function hasNotchOnce(): Promise<boolean> {
  notchAnswer ??= notchApi.hasNotch().then((v) => v === true, () => false);
  return notchAnswer;
}
export function forgetNotchAnswer(): void {
  notchAnswer = null;
}

interface ToastApi {
  success(message: string, duration?: number): void;
  error(message: string, duration?: number): void;
  warning(message: string, duration?: number, action?: ToastAction): void;
  info(message: string, duration?: number): void;
}

const ToastContext = createContext<ToastApi | null>(null);

export function useToast(): ToastApi {
  const api = useContext(ToastContext);
  if (!api) throw new Error("useToast must be used within a ToastProvider");
  return api;
}

export function ToastProvider({ children }: { children: ReactNode }) {
  const { tc } = useI18n();
  const [toasts, setToasts] = useState<Toast[]>([]);
  const timers = useRef(new Map<string, ReturnType<typeof setTimeout>[]>());
  const alive = useRef(true);

  useEffect(() => {
    alive.current = true;
    const all = timers.current;
    return () => {
      alive.current = false;
      all.forEach((list) => list.forEach(clearTimeout));
      all.clear();
    };
  }, []);

  const later = useCallback((id: string, ms: number, job: () => void) => {
    const t = setTimeout(job, ms);
    timers.current.set(id, [...(timers.current.get(id) ?? []), t]);
  }, []);

  const remove = useCallback((id: string) => {
    timers.current.get(id)?.forEach(clearTimeout);
    timers.current.delete(id);
    setToasts((list) => list.filter((t) => t.id !== id));
  }, []);

  const leave = useCallback(
    (id: string) => {
      timers.current.get(id)?.forEach(clearTimeout);
      timers.current.delete(id);
      setToasts((list) => list.map((t) => (t.id === id ? { ...t, phase: "leaving" } : t)));
      later(id, LEAVE_MS, () => remove(id));
    },
    [later, remove],
  );

  const addInWindow = useCallback(
    (message: string, type: ToastType, duration: number, action?: ToastAction) => {
      const id = `toast-${Date.now()}-${Math.random().toString(36).slice(2, 9)}`;
      setToasts((list) => {
        for (const dropped of list.slice(MAX_TOASTS - 1)) {
          timers.current.get(dropped.id)?.forEach(clearTimeout);
          timers.current.delete(dropped.id);
        }
        return [{ id, message, type, duration, action, phase: "entering" as const }, ...list.slice(0, MAX_TOASTS - 1)];
      });
      later(id, FADE_IN_MS, () => setToasts((list) => list.map((t) => (t.id === id && t.phase === "entering" ? { ...t, phase: "shown" } : t))));
      later(id, duration, () => leave(id));
    },
    [later, leave],
  );

  const showToast = useCallback(
    async (message: string, type: ToastType, duration = DEFAULT_DURATION, action?: ToastAction) => {
      const { enableNotifications, notchNotificationMode } = useSettingsStore.getState();
      if (!enableNotifications) return;
      const notch = await hasNotchOnce();
      if (!alive.current) return;
      if (notch && notchNotificationMode !== "inApp") {
        notchApi.showNotification(message, type, duration).catch(() => {});
      }
      if (!notch || notchNotificationMode !== "notch") addInWindow(message, type, duration, action);
    },
    [addInWindow],
  );

  const api = useMemo<ToastApi>(
    () => ({
      success: (m, d) => void showToast(m, "success", d),
      error: (m, d) => void showToast(m, "error", d),
      warning: (m, d, a) => void showToast(m, "warning", d, a),
      info: (m, d) => void showToast(m, "info", d),
    }),
    [showToast],
  );

  return (
    <ToastContext.Provider value={api}>
      {children}
      <div className="toasts">
        {toasts.map((t) => (
          <div key={t.id} role="status" className="toast" data-testid="toast" data-type={t.type} data-phase={t.phase} style={{ opacity: t.phase === "shown" ? 1 : 0, transition: `opacity ${LEAVE_MS}ms` }}>
            <span aria-hidden className="toast-icon" />
            <span className="toast-message">{t.message}</span>
            {t.action && (
              <button
                type="button"
                className="toast-action"
                onClick={() => {
                  t.action!.onClick();
                  leave(t.id);
                }}
              >
                {t.action.label}
              </button>
            )}
            <button type="button" className="toast-close" aria-label={tc("close", "Close")} title={tc("close", "Close")} onClick={() => leave(t.id)}>
              ×
            </button>
          </div>
        ))}
      </div>
    </ToastContext.Provider>
  );
}
