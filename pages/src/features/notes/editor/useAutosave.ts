import { useEffect, useRef, useState } from "react";

export type AutosaveStatus = "saving" | "saved" | "error";

// Saves `delay` ms after the last change of any watched value; the values the view opened with are not
// saved. A save still waiting when the view goes away runs at once, so a quick "back" loses nothing;
// the action reports its own failure (the view is gone by then).
export function useAutosave(save: () => Promise<unknown>, values: readonly unknown[], delay = 1000): AutosaveStatus {
  const [status, setStatus] = useState<AutosaveStatus>("saved");
  const saveRef = useRef(save);
  saveRef.current = save;
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const alive = useRef(true);
  const first = useRef(true);

  useEffect(() => {
    if (first.current) {
      first.current = false;
      return;
    }
    setStatus("saving");
    if (timer.current) clearTimeout(timer.current);
    timer.current = setTimeout(() => {
      timer.current = null;
      saveRef.current().then(
        () => alive.current && setStatus("saved"),
        () => alive.current && setStatus("error"),
      );
    }, delay);
  }, values);

  useEffect(() => {
    alive.current = true;
    return () => {
      alive.current = false;
      if (timer.current) {
        clearTimeout(timer.current);
        timer.current = null;
        saveRef.current().catch(() => {});
      }
    };
  }, []);

  return status;
}
