// Line icons of the bar, 17 px, drawn in the button's current colour.
const base = { width: 17, height: 17, viewBox: "0 0 24 24", fill: "none", stroke: "currentColor", strokeWidth: 2, strokeLinecap: "round", strokeLinejoin: "round" } as const;

export const ListenIcon = () => (
  <svg {...base} className="hud-icon icon-listen" aria-hidden="true">
    <path d="M4 10v4M8 7v10M12 4v16M16 7v10M20 10v4" />
  </svg>
);
export const VisionIcon = () => (
  <svg {...base} className="hud-icon icon-vision" aria-hidden="true">
    <path d="M2 12s3.5-7 10-7 10 7 10 7-3.5 7-10 7S2 12 2 12z" />
    <circle cx="12" cy="12" r="3" />
  </svg>
);
export const AskIcon = () => (
  <svg {...base} className="hud-icon icon-ask" aria-hidden="true">
    <path d="M21 12a8 8 0 0 1-11.6 7.1L4 21l1.9-5.4A8 8 0 1 1 21 12z" />
  </svg>
);
export const NotesIcon = () => (
  <svg {...base} className="hud-icon icon-notes" aria-hidden="true">
    <path d="M6 3h9l4 4v14H6z" />
    <path d="M9 12h7M9 16h5" />
  </svg>
);
export const OpacityIcon = () => (
  <svg {...base} className="hud-icon icon-opacity" aria-hidden="true">
    <circle cx="12" cy="12" r="9" />
    <path d="M12 3v18a9 9 0 0 0 0-18z" fill="currentColor" />
  </svg>
);
export const SettingsIcon = () => (
  <svg {...base} className="hud-icon icon-settings" aria-hidden="true">
    <circle cx="12" cy="12" r="3" />
    <path d="M12 2v3M12 19v3M4.9 4.9l2.1 2.1M17 17l2.1 2.1M2 12h3M19 12h3M4.9 19.1L7 17M17 7l2.1-2.1" />
  </svg>
);
