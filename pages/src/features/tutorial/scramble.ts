import { useEffect, useRef, useState } from "react";

export const SCRAMBLE_MS = 600;
export const SCRAMBLE_TICK_MS = 40;
export const SCRAMBLE_GLYPHS: readonly string[] = ["0", "1", "ア", "イ", "ウ", "エ", "オ", "#", "$", "%", "&", "+", "*", "<", ">", ..."0123456789ABCDEF"];

const isBlank = (c: string) => /\s/.test(c);
const pick = (random: () => number) => SCRAMBLE_GLYPHS[Math.floor(random() * SCRAMBLE_GLYPHS.length) % SCRAMBLE_GLYPHS.length];

// The moment each character settles on its real self, within the scramble; blanks never scramble.
export function settleTimes(text: string, random: () => number = Math.random): number[] {
  return Array.from(text, (c) => (isBlank(c) ? 0 : random() * SCRAMBLE_MS));
}

// The text as it shows `elapsed` ms into the scramble.
export function scrambleFrame(text: string, settle: readonly number[], elapsed: number, random: () => number = Math.random): string {
  return Array.from(text, (c, i) => (isBlank(c) || elapsed >= (settle[i] ?? 0) ? c : pick(random))).join("");
}

// Shows `text`; when it changes after the first render, scrambles into the new text over 0.6 s.
export function useScrambledText(text: string): string {
  const [shown, setShown] = useState(text);
  const first = useRef(true);
  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    const settle = settleTimes(text);
    let elapsed = 0;
    setShown(scrambleFrame(text, settle, elapsed));
    const tick = setInterval(() => {
      elapsed += SCRAMBLE_TICK_MS;
      if (elapsed >= SCRAMBLE_MS) {
        clearInterval(tick);
        setShown(text);
      } else setShown(scrambleFrame(text, settle, elapsed));
    }, SCRAMBLE_TICK_MS);
    return () => clearInterval(tick);
  }, [text]);
  return shown;
}
