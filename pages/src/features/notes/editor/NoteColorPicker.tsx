import { useI18n } from "../../../i18n/useI18n";
import { noteColors } from "../noteRules";

// Six swatches and the automatic choice; an empty text clears the stored colour.
export function NoteColorPicker({ color, onPick }: { color: string | null; onPick: (color: string) => void }) {
  const { t } = useI18n();
  const stored = noteColors.find((c) => c === color) ?? null;
  return (
    <div className="note-color-picker" role="group">
      {noteColors.map((c) => (
        <button key={c} type="button" className={`note-swatch note-swatch-${c}`} aria-label={c} aria-pressed={stored === c} onClick={() => onPick(c)}>
          {stored === c ? "✓" : ""}
        </button>
      ))}
      <button type="button" className="note-swatch note-swatch-auto" aria-pressed={!color} onClick={() => onPick("")}>
        {t("notes", "color_auto", "Automatic")}
        {!color ? " ✓" : ""}
      </button>
    </div>
  );
}
