import { useEffect, useRef, useState, type ReactNode } from "react";
import { isBridgeAvailable, subscribe } from "../../../api/core";
import { pageEvents, type NotesSelection } from "../../../api/pageEvents";
import { logger } from "../../../lib/logger";
import { AutoIcon, CalendarIcon, NotesIcon, PenIcon, StarIcon, ArchiveIcon } from "../icons";
import { useSelectionTitle } from "../selectionTitle";

const TOOLTIP_DELAY_MS = 120;

const groups: Array<Array<[NotesSelection, () => ReactNode]>> = [
  [
    ["auto", () => <AutoIcon />],
    ["manual", () => <PenIcon />],
  ],
  [
    ["all", () => <NotesIcon />],
    ["favorites", () => <StarIcon />],
    ["archived", () => <ArchiveIcon />],
  ],
  [["calendar", () => <CalendarIcon />]],
];

function RailButton({ selection, active, icon, title, onClick }: { selection: NotesSelection; active: boolean; icon: ReactNode; title: string; onClick: () => void }) {
  const [tip, setTip] = useState(false);
  const timer = useRef<ReturnType<typeof setTimeout>>();
  useEffect(() => () => clearTimeout(timer.current), []);
  const show = () => {
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setTip(true), TOOLTIP_DELAY_MS);
  };
  const hide = () => {
    clearTimeout(timer.current);
    setTip(false);
  };
  return (
    <span className="notes-rail-item">
      <button
        type="button"
        className={active ? "notes-rail-button is-on" : "notes-rail-button"}
        aria-label={title}
        aria-pressed={active}
        data-testid={`rail-${selection}`}
        onMouseEnter={show}
        onMouseLeave={hide}
        onFocus={show}
        onBlur={hide}
        onClick={onClick}
      >
        {icon}
      </button>
      {tip && (
        <span className="notes-rail-tooltip" role="tooltip">
          {title}
        </span>
      )}
    </span>
  );
}

export function NotesRailWindow() {
  const [active, setActive] = useState<NotesSelection>("auto");
  const titleOf = useSelectionTitle();

  useEffect(() => {
    if (!isBridgeAvailable()) return;
    return subscribe(() =>
      pageEvents.onNotesSelectionState((p) => {
        if (p && typeof p.selection === "string") setActive(p.selection);
      }),
    );
  }, []);

  const choose = (selection: NotesSelection) => {
    setActive(selection);
    pageEvents.sendNotesRailSelect(selection).catch((e) => logger.warn("[NotesRail] Failed to send the selection", { error: String(e) }));
  };

  return (
    <nav className="notes-rail" style={{ width: 56 }} data-testid="view-notesrail" data-active={active}>
      {groups.map((group, i) => (
        <div key={i} className="notes-rail-group">
          {i > 0 && <hr className="notes-rail-rule" />}
          {group.map(([selection, icon]) => (
            <RailButton key={selection} selection={selection} active={active === selection} icon={icon()} title={titleOf(selection)} onClick={() => choose(selection)} />
          ))}
        </div>
      ))}
    </nav>
  );
}
