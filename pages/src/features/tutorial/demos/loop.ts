import { useEffect, useRef, useState } from "react";

// A demo is a script of timed phases run in a loop; a typing step adds `per` characters of a text
// every `every` ms until the whole text shows.
export type DemoStep = { phase: string; ms: number; mark?: string } | { phase: string; type: string; per: number; every: number };

export interface DemoState {
  // How many times the script has started over.
  round: number;
  phase: string;
  mark?: string;
  // Characters shown so far of each text typed in this round.
  typed: Record<string, number>;
}

export interface Timers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

const realTimers: Timers = {
  setTimeout: (fn, ms) => setTimeout(fn, ms),
  clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
};

export class DemoLoop {
  private handle: unknown = null;
  private state: DemoState;
  private index = 0;
  private running = false;

  constructor(
    private readonly steps: readonly DemoStep[],
    // The length of a typed text in a round (the texts may change with the language meanwhile).
    private readonly lengthOf: (key: string, round: number) => number,
    private readonly onChange: (state: DemoState) => void,
    private readonly timers: Timers = realTimers,
  ) {
    this.state = { round: 0, phase: steps[0].phase, typed: {} };
  }

  start(): void {
    if (this.running) return;
    this.running = true;
    this.enter(0);
  }

  stop(): void {
    this.running = false;
    if (this.handle !== null) this.timers.clearTimeout(this.handle);
    this.handle = null;
  }

  get current(): DemoState {
    return this.state;
  }

  private emit(next: DemoState): void {
    this.state = next;
    this.onChange(next);
  }

  private later(ms: number, fn: () => void): void {
    this.handle = this.timers.setTimeout(() => {
      this.handle = null;
      if (this.running) fn();
    }, ms);
  }

  private enter(index: number): void {
    if (index >= this.steps.length) {
      this.state = { round: this.state.round + 1, phase: this.steps[0].phase, typed: {} };
      index = 0;
    }
    this.index = index;
    this.run();
  }

  private run(): void {
    const step = this.steps[this.index];
    if (!("type" in step)) {
      this.emit({ ...this.state, phase: step.phase, mark: step.mark });
      return this.later(step.ms, () => this.enter(this.index + 1));
    }
    const typeMore = () => {
      const total = this.lengthOf(step.type, this.state.round);
      const shown = this.state.typed[step.type] ?? 0;
      const next = Math.min(total, shown + step.per);
      this.emit({ ...this.state, typed: { ...this.state.typed, [step.type]: next } });
      if (next >= total) this.enter(this.index + 1);
      else this.later(step.every, typeMore);
    };
    this.emit({ ...this.state, phase: step.phase, mark: undefined, typed: { ...this.state.typed, [step.type]: 0 } });
    this.later(step.every, typeMore);
  }
}

// Runs a demo's loop while the view is shown; the loop stops with it.
export function useDemoLoop(steps: readonly DemoStep[], texts: (round: number) => Record<string, string>): DemoState {
  const textsRef = useRef(texts);
  textsRef.current = texts;
  const [state, setState] = useState<DemoState>({ round: 0, phase: steps[0].phase, typed: {} });
  useEffect(() => {
    const loop = new DemoLoop(steps, (key, round) => Array.from(textsRef.current(round)[key] ?? "").length, setState);
    loop.start();
    return () => loop.stop();
  }, [steps]);
  return state;
}

// The first `count` characters of a text, by character rather than by UTF-16 unit.
export const typedPart = (text: string, count: number | undefined): string => Array.from(text).slice(0, count ?? 0).join("");
