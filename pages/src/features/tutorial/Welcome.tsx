import { useEffect, useState } from "react";
import { isRightToLeft, languageNames } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import { useSettingsStore } from "../../stores/settingsStore";
import frame1 from "./images/welcome-01-eyes-open.png";
import frame2 from "./images/welcome-02-eyes-blink.png";
import frame3 from "./images/welcome-03-eyes-reopen.png";
import frame4 from "./images/welcome-04-mouth-reveal.png";
import frame5 from "./images/welcome-05-smile-grill.png";
import frame6 from "./images/welcome-06-wink-smile.png";
import frame7 from "./images/welcome-07-hands-point.png";
import { useScrambledText } from "./scramble";

export const FRAME_MS = 900;
export const mascotFrames = [frame1, frame2, frame3, frame4, frame5, frame6, frame7];
// Each frame sits a little off the others, so the loop looks drawn by hand.
const frameOffsets = [
  [0, 0],
  [2, -1],
  [-1, 2],
  [1, 1],
  [-2, 0],
  [0, -2],
  [3, 1],
];

// The frame shown, advancing every 0.9 s round the seven.
export function useFrameLoop(active: boolean): number {
  const [frame, setFrame] = useState(0);
  useEffect(() => {
    if (!active) return;
    const timer = setInterval(() => setFrame((f) => (f + 1) % mascotFrames.length), FRAME_MS);
    return () => clearInterval(timer);
  }, [active]);
  return frame;
}

export function Mascot() {
  const frame = useFrameLoop(true);
  return (
    <div className="tutorial-mascot" aria-hidden="true" data-frame={frame}>
      {mascotFrames.map((src, i) => (
        <img key={src} src={src} alt="" draggable={false} className={i === frame ? "shown" : undefined} style={{ transform: `translate(${frameOffsets[i][0]}px, ${frameOffsets[i][1]}px)` }} />
      ))}
    </div>
  );
}

// Where the circled end of the subtitle begins, in code points: its last word where words are
// spaced; in a script written without spaces (Japanese, Chinese) the last few characters, taken
// as whole words when the engine can tell them (at least 4 letters, with the final stop).
export const CIRCLED_CHARACTERS = 4;
// The part of Intl.Segmenter used here (the type library of this build predates it).
type WordSegmenter = new (language: string, options: { granularity: "word" }) => { segment(text: string): Iterable<{ index: number }> };
export function circledStart(text: string, language: string): number {
  const chars = [...text.trimEnd()];
  const space = chars.lastIndexOf(" ");
  if (space >= 0) return space + 1;
  let end = chars.length;
  while (end > 0 && /[\p{P}\s]/u.test(chars[end - 1])) end--;
  const enough = Math.max(0, end - CIRCLED_CHARACTERS);
  const Segmenter = (Intl as unknown as { Segmenter?: WordSegmenter }).Segmenter;
  if (!Segmenter) return enough;
  const body = chars.slice(0, end).join("");
  const starts = [...new Segmenter(language, { granularity: "word" }).segment(body)].map((w) => [...body.slice(0, w.index)].length);
  const start = starts.reverse().find((at) => at <= enough);
  return start ?? 0;
}

// The subtitle with its end circled by hand.
export function WelcomeSubtitle() {
  const { t, language } = useI18n();
  const text = t("tutorial", "welcome_subtitle");
  const shown = [...useScrambledText(text)];
  const cut = Math.min(circledStart(text, language), shown.length);
  const head = shown.slice(0, cut).join("");
  const last = shown.slice(cut).join("");
  // Readers get the settled text; the scrambling copy is for the eyes alone.
  return (
    <>
      <p className="visually-hidden" data-testid="tutorial-subtitle-text">
        {text}
      </p>
      <p className="tutorial-subtitle tutorial-hand" aria-hidden="true" data-testid="tutorial-subtitle">
        {head}
        <span className="tutorial-circled">
          {last}
          <svg viewBox="0 0 120 50" preserveAspectRatio="none" className="tutorial-circle">
            <path d="M14 27 C12 10 60 4 100 9 C120 14 118 38 92 44 C60 50 18 46 8 32 C4 22 30 8 70 8" stroke="#e0453c" />
          </svg>
        </span>
      </p>
    </>
  );
}

// The language choice at the top of the screen, with its callout and an arrow pointing at it.
export function LanguageChoice() {
  const { t, language } = useI18n();
  const setAppLanguage = useSettingsStore((s) => s.setAppLanguage);
  const callout = t("tutorial", "choose_language_callout");
  const shown = useScrambledText(callout);
  const mirrored = isRightToLeft(language);
  return (
    <div className="tutorial-language">
      <select className="tutorial-language-select" data-testid="tutorial-language" aria-label={t("settings", "app_language")} value={language} onChange={(e) => setAppLanguage(e.currentTarget.value)}>
        {languageNames.map((l) => (
          <option key={l.code} value={l.code} lang={l.code}>
            {l.name}
          </option>
        ))}
      </select>
      <span className="visually-hidden">{callout}</span>
      <div className="tutorial-callout" aria-hidden="true" data-testid="tutorial-callout">
        <span className="tutorial-hand">
          {shown}
        </span>
        <svg className={mirrored ? "tutorial-callout-arrow mirrored" : "tutorial-callout-arrow"} data-testid="tutorial-callout-arrow" data-mirrored={mirrored} viewBox="0 0 60 60">
          <path d="M6 54 C10 30 26 14 50 10" />
          <path d="M38 4 L52 10 L42 21" />
        </svg>
      </div>
    </div>
  );
}

// The button's label scrambles into a new language as the welcome texts do.
export function ScrambledLabel({ text }: { text: string }) {
  return <span aria-hidden="true">{useScrambledText(text)}</span>;
}
