// Small line icons of the notes pages.
import type { ReactNode } from "react";

const Svg = ({ children, size = 16 }: { children: ReactNode; size?: number }) => (
  <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true">
    {children}
  </svg>
);

export const StarIcon = ({ filled = false }: { filled?: boolean }) => (
  <Svg>
    <path d="M12 3l2.8 5.7 6.2.9-4.5 4.4 1 6.2L12 17.3 6.5 20.2l1-6.2L3 9.6l6.2-.9z" fill={filled ? "currentColor" : "none"} />
  </Svg>
);
export const ArchiveIcon = () => (
  <Svg>
    <rect x="3" y="4" width="18" height="4" rx="1" />
    <path d="M5 8v11h14V8M10 12h4" />
  </Svg>
);
export const TrashIcon = () => (
  <Svg>
    <path d="M4 7h16M9 7V4h6v3M6 7l1 13h10l1-13" />
  </Svg>
);
export const DetachIcon = () => (
  <Svg>
    <path d="M14 4h6v6M20 4l-9 9M18 14v6H4V6h6" />
  </Svg>
);
export const MoreIcon = () => (
  <Svg>
    <circle cx="5" cy="12" r="1" />
    <circle cx="12" cy="12" r="1" />
    <circle cx="19" cy="12" r="1" />
  </Svg>
);
export const CheckIcon = () => (
  <Svg size={12}>
    <path d="M5 12l5 5 9-10" />
  </Svg>
);
export const AlertIcon = () => (
  <Svg size={12}>
    <circle cx="12" cy="12" r="9" />
    <path d="M12 7v6M12 16v.5" />
  </Svg>
);
export const SpinnerIcon = () => (
  <span className="notes-spin">
    <Svg size={12}>
      <path d="M12 3a9 9 0 1 0 9 9" />
    </Svg>
  </span>
);
export const AutoIcon = () => (
  <Svg>
    <path d="M12 3v4M12 17v4M3 12h4M17 12h4M6 6l2.5 2.5M15.5 15.5L18 18M6 18l2.5-2.5M15.5 8.5L18 6" />
  </Svg>
);
export const PenIcon = () => (
  <Svg>
    <path d="M4 20h4L19 9l-4-4L4 16z" />
  </Svg>
);
export const NotesIcon = () => (
  <Svg>
    <rect x="5" y="3" width="14" height="18" rx="2" />
    <path d="M9 8h6M9 12h6M9 16h4" />
  </Svg>
);
export const CalendarIcon = () => (
  <Svg>
    <rect x="3" y="5" width="18" height="16" rx="2" />
    <path d="M3 10h18M8 3v4M16 3v4" />
  </Svg>
);
export const SparkleIcon = () => (
  <Svg size={18}>
    <path d="M12 3l1.8 5.2L19 10l-5.2 1.8L12 17l-1.8-5.2L5 10l5.2-1.8zM19 16l.8 2.2L22 19l-2.2.8L19 22l-.8-2.2L16 19l2.2-.8z" />
  </Svg>
);

// The editor toolbar's icons.
const Text = ({ children, weight = 700, italic = false, deco }: { children: string; weight?: number; italic?: boolean; deco?: "line-through" | "underline" }) => (
  <svg width={16} height={16} viewBox="0 0 24 24" aria-hidden="true">
    <text x="12" y="18" textAnchor="middle" fontSize="17" fontWeight={weight} fontStyle={italic ? "italic" : "normal"} textDecoration={deco} fill="currentColor" fontFamily="Georgia, serif">
      {children}
    </text>
  </svg>
);
export const editorIcons = {
  undo: () => (
    <Svg>
      <path d="M9 14L4 9l5-5M4 9h10a6 6 0 010 12h-3" />
    </Svg>
  ),
  redo: () => (
    <Svg>
      <path d="M15 14l5-5-5-5M20 9H10a6 6 0 000 12h3" />
    </Svg>
  ),
  block: () => (
    <Svg>
      <path d="M4 6V4h16v2M12 4v16M9 20h6" />
    </Svg>
  ),
  lists: () => (
    <Svg>
      <path d="M9 6h11M9 12h11M9 18h11M4 6h.01M4 12h.01M4 18h.01" />
    </Svg>
  ),
  blockquote: () => (
    <Svg>
      <path d="M6 17h3l2-4V7H5v6h3M14 17h3l2-4V7h-6v6h3" />
    </Svg>
  ),
  color: ({ swatch }: { swatch?: string }) => (
    <Svg>
      <path d="M6 16L12 4l6 12M8.5 11h7" />
      <path d="M4 20h16" stroke={swatch ?? "currentColor"} strokeWidth="3" />
    </Svg>
  ),
  highlight: ({ swatch }: { swatch?: string }) => (
    <Svg>
      <path d="M9 11l-5 5v3h3l5-5M9 11l6-6 4 4-6 6M9 11l4 4" />
      <path d="M14 20h6" stroke={swatch ?? "currentColor"} strokeWidth="3" />
    </Svg>
  ),
  code: () => (
    <Svg>
      <path d="M16 18l6-6-6-6M8 6l-6 6 6 6" />
    </Svg>
  ),
  bold: () => <Text>B</Text>,
  italic: () => (
    <Text weight={400} italic>
      I
    </Text>
  ),
  strike: () => (
    <Text weight={400} deco="line-through">
      S
    </Text>
  ),
  underline: () => (
    <Text weight={400} deco="underline">
      U
    </Text>
  ),
  image: () => (
    <Svg>
      <rect x="3" y="4" width="18" height="16" rx="2" />
      <circle cx="9" cy="10" r="2" />
      <path d="M21 17l-5-5-9 8" />
    </Svg>
  ),
  left: () => (
    <Svg>
      <path d="M4 6h16M4 10h10M4 14h16M4 18h10" />
    </Svg>
  ),
  center: () => (
    <Svg>
      <path d="M4 6h16M7 10h10M4 14h16M7 18h10" />
    </Svg>
  ),
  right: () => (
    <Svg>
      <path d="M4 6h16M10 10h10M4 14h16M10 18h10" />
    </Svg>
  ),
  justify: () => (
    <Svg>
      <path d="M4 6h16M4 10h16M4 14h16M4 18h16" />
    </Svg>
  ),
};
