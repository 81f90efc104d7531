import { LoaderIcon } from "./icons";

export interface LoadingStateProps {
  label?: string;
  className?: string;
}

export function LoadingState({ label, className }: LoadingStateProps) {
  return (
    <div className={className ? `loading-state ${className}` : "loading-state"} role="status" data-testid="loading-state">
      <LoaderIcon size={20} className="loading-state-spinner" />
      {label && <span className="loading-state-label">{label}</span>}
    </div>
  );
}
