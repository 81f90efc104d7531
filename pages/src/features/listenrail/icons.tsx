// The rail's own line icons, drawn in the text colour.
import type { ReactNode } from "react";
type P = { size?: number; className?: string };
const svg = (size: number, className: string | undefined, body: ReactNode) => (
  <svg width={size} height={size} viewBox="0 0 24 24" fill="none" stroke="currentColor" strokeWidth="2" strokeLinecap="round" strokeLinejoin="round" aria-hidden="true" className={className}>
    {body}
  </svg>
);

export const EarIcon = ({ size = 18, className }: P) =>
  svg(size, className, [<path key="a" d="M6 8.5a6 6 0 1 1 12 0c0 6-6 6-6 10a3.5 3.5 0 1 1-7 0" />, <path key="b" d="M15 8.5a3 3 0 1 0-6 0" />]);
export const CaptionsIcon = ({ size = 18, className }: P) =>
  svg(size, className, [<rect key="a" x="3" y="5" width="18" height="14" rx="2" />, <path key="b" d="M7 15h4M15 15h2M7 11h2M13 11h4" />]);
export const ContextIcon = ({ size = 18, className }: P) =>
  svg(size, className, [<path key="a" d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />, <path key="b" d="M14 3v5h5M9 13h6M9 17h4" />]);
export const HistoryIcon = ({ size = 18, className }: P) => svg(size, className, [<path key="a" d="M3 12a9 9 0 1 0 3-6.7L3 8" />, <path key="b" d="M3 3v5h5M12 7v5l4 2" />]);
export const TranslateIcon = ({ size = 18, className }: P) =>
  svg(size, className, [<path key="a" d="M4 5h8M8 3v2M6 5c0 4 3 7 6 8M10 5c0 3-2 6-6 8" />, <path key="b" d="M13 21l4-9 4 9M14.5 18h5" />]);
export const FileIcon = ({ size = 14, className }: P) => svg(size, className, [<path key="a" d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" />, <path key="b" d="M14 3v5h5" />]);
export const CheckIcon = ({ size = 14, className }: P) => svg(size, className, <path d="M5 12l5 5L20 7" />);
export const CrossIcon = ({ size = 12, className }: P) => svg(size, className, <path d="M6 6l12 12M18 6L6 18" />);
export const PlusIcon = ({ size = 16, className }: P) => svg(size, className, <path d="M12 5v14M5 12h14" />);
export const SlidersIcon = ({ size = 14, className }: P) => svg(size, className, <path d="M4 6h10M18 6h2M4 12h4M12 12h8M4 18h12M20 18h0M14 4v4M8 10v4M16 16v4" />);
export const LinkedInIcon = ({ size = 14, className }: P) =>
  svg(size, className, [<rect key="a" x="3" y="3" width="18" height="18" rx="3" />, <path key="b" d="M8 10v7M8 7v.01M12 17v-4a2 2 0 0 1 4 0v4M12 10v7" />]);
