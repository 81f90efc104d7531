import { Component, type ErrorInfo, type ReactNode } from "react";
import { reportException } from "../lib/analytics";
import { recordCriticalError } from "../lib/errorRecords";
import { logger } from "../lib/logger";
import { installComponentStack } from "./componentStack";

installComponentStack();

interface State {
  error: Error | null;
}

const reload = () => window.location.reload();

// Around everything: the last line when even the toasts or the root fail.
export class RootErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };
  static getDerivedStateFromError(error: Error): State {
    return { error };
  }
  componentDidCatch(error: Error, info: ErrorInfo): void {
    logger.error("[ErrorBoundary] Uncaught render error", { componentStack: info.componentStack }, error);
    reportException(error, { componentStack: info.componentStack ?? "" }).catch(() => {});
  }
  render() {
    if (!this.state.error) return this.props.children;
    return (
      <div className="error-screen" role="alert">
        <h1>Something went wrong</h1>
        <p>This window ran into an unexpected error. Reloading usually fixes it.</p>
        <button type="button" onClick={reload}>
          Reload
        </button>
      </div>
    );
  }
}

// Around every view: one window's failure stays in that window.
export class WindowErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { error: null };
  static getDerivedStateFromError(error: Error): State {
    return { error };
  }
  componentDidCatch(error: Error, info: ErrorInfo): void {
    recordCriticalError(error, info.componentStack ?? undefined);
  }
  render() {
    const { error } = this.state;
    if (!error) return this.props.children;
    return (
      <div className="error-screen" role="alert">
        <div className="error-skull">💀</div>
        <h1>Oops! Quelque chose s'est mal passé</h1>
        <p>Une erreur inattendue s'est produite. L'application a été redémarrée automatiquement.</p>
        <div className="error-actions">
          <button type="button" onClick={reload}>
            Recharger l'application
          </button>
          <button type="button" onClick={reload}>
            Redémarrer complètement
          </button>
        </div>
        <details>
          <summary>Détails techniques</summary>
          <pre>{error.message}</pre>
          <pre>{error.stack}</pre>
        </details>
      </div>
    );
  }
}
