// A scroll area that keeps its end in view while what it holds grows, until the user scrolls away
// from the end; scrolling back to it makes it follow again.
import { useEffect, useLayoutEffect, useRef, useState, type RefObject } from "react";

export interface ScrollBox {
  scrollTop: number;
  readonly scrollHeight: number;
  readonly clientHeight: number;
}

export const FOLLOW_THRESHOLD = 48;

export class FollowEnd {
  following = true;
  // Where the last move to the end left the area: a scroll event that reports it (or further down)
  // is the area's own move, even when the content grew again before the event came.
  private placedAt: number | null = null;

  constructor(private readonly threshold = FOLLOW_THRESHOLD) {}

  // The user's scroll, or the echo of the area's own.
  scrolled(box: ScrollBox): void {
    const gap = box.scrollHeight - box.scrollTop - box.clientHeight;
    if (gap <= this.threshold) this.following = true;
    else if (this.placedAt === null || box.scrollTop < this.placedAt - 1) this.following = false;
  }

  // The content or the area changed size.
  grew(box: ScrollBox): void {
    if (!this.following) return;
    box.scrollTop = box.scrollHeight;
    this.placedAt = box.scrollTop;
  }

  restart(box: ScrollBox | null): void {
    this.following = true;
    if (box) this.grew(box);
  }
}

// Follows the end of the element `area` points at; a new `restartKey` (a new answer) follows again.
// The area is measured only when a size changes, never on a render of its own.
export function useFollowEnd(area: RefObject<HTMLElement | null>, restartKey?: unknown): void {
  const [follow] = useState(() => new FollowEnd());
  const observed = useRef<{ el: HTMLElement; content: Element | null; observer: ResizeObserver } | null>(null);

  useLayoutEffect(() => {
    const el = area.current;
    if (!el || typeof ResizeObserver === "undefined") return;
    const content = el.firstElementChild;
    const now = observed.current;
    if (now && now.el === el && now.content === content) return;
    now?.observer.disconnect();
    const observer = new ResizeObserver(() => follow.grew(el));
    observer.observe(el);
    if (content) observer.observe(content);
    observed.current = { el, content, observer };
  });
  useEffect(
    () => () => {
      observed.current?.observer.disconnect();
      observed.current = null;
    },
    [],
  );
  useEffect(() => {
    const el = area.current;
    if (!el) return;
    const onScroll = () => follow.scrolled(el);
    el.addEventListener("scroll", onScroll, { passive: true });
    return () => el.removeEventListener("scroll", onScroll);
  }, [area, follow]);
  const firstKey = useRef(true);
  useLayoutEffect(() => {
    if (firstKey.current) {
      firstKey.current = false;
      return;
    }
    follow.restart(area.current);
  }, [restartKey, area, follow]);
}

