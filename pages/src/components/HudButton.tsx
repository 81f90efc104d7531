import type { ReactNode } from "react";

export interface HudButtonProps {
  label: string;
  active?: boolean;
  dot?: boolean;
  onClick: () => void;
  children: ReactNode;
  testId?: string;
  disabled?: boolean;
}

export function HudButton({ label, active = false, dot = false, onClick, children, testId, disabled = false }: HudButtonProps) {
  return (
    <button
      type="button"
      className={active ? "hud-button no-drag active" : "hud-button no-drag"}
      title={label}
      aria-label={label}
      aria-pressed={active}
      data-testid={testId}
      disabled={disabled}
      onClick={onClick}
    >
      {active && <span className="hud-button-pill" aria-hidden="true" />}
      <span className="hud-button-icon">{children}</span>
      {dot && <span className="hud-button-dot" aria-hidden="true" data-testid={testId ? `${testId}-dot` : undefined} />}
    </button>
  );
}
