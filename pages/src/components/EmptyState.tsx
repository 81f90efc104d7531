import type { ReactNode } from "react";

export interface EmptyStateProps {
  title: string;
  description?: string;
  icon?: ReactNode;
  actionLabel?: string;
  onAction?: () => void;
  helperText?: string;
  iconClassName?: string;
  className?: string;
}

// A centred card for a view with nothing to show, with an optional way out.
export function EmptyState({ title, description, icon, actionLabel, onAction, helperText, iconClassName, className }: EmptyStateProps) {
  return (
    <div className={className ? `empty-state ${className}` : "empty-state"} data-testid="empty-state">
      {icon && <div className={iconClassName ? `empty-state-icon ${iconClassName}` : "empty-state-icon"}>{icon}</div>}
      <h3 className="empty-state-title">{title}</h3>
      {description && <p className="empty-state-description">{description}</p>}
      {actionLabel && onAction && (
        <>
          <button type="button" className="empty-state-action" onClick={onAction}>
            {actionLabel}
          </button>
          {helperText && <p className="empty-state-helper">{helperText}</p>}
        </>
      )}
    </div>
  );
}
