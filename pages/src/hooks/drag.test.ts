// @vitest-environment jsdom
import { beforeEach, describe, expect, it, vi } from "vitest";
import { DragController, startsDrag, type DragSender, type FrameClock } from "./drag";

// A frame clock the test steps by hand.
class Frames implements FrameClock {
  private next = 1;
  readonly waiting = new Map<number, () => void>();
  request(cb: () => void) {
    const id = this.next++;
    this.waiting.set(id, cb);
    return id;
  }
  cancel(id: number) {
    this.waiting.delete(id);
  }
  tick() {
    const due = [...this.waiting.values()];
    this.waiting.clear();
    due.forEach((cb) => cb());
  }
}

let log: string[];
let frames: Frames;
let ratio: number;
let sender: DragSender;

beforeEach(() => {
  log = [];
  frames = new Frames();
  ratio = 1;
  sender = {
    start: async (x, y) => void log.push(`start ${x},${y}`),
    move: async (x, y) => void log.push(`move ${x},${y}`),
    end: async () => void log.push("end"),
    failed: { start: "start failed", move: "move failed", end: "end failed" },
  };
  vi.spyOn(console, "error").mockImplementation(() => {});
});

const drag = () => new DragController(sender, frames, () => ratio);

describe("drag coalescing", () => {
  it.each([
    ["one move a frame", [[[1, 1]], [[2, 2]]], ["move 1,1", "move 2,2"]],
    ["only the latest of a frame's moves", [[[1, 1], [2, 2], [3, 3]]], ["move 3,3"]],
    ["nothing in a frame without moves", [[[5, 5]], [], [[6, 6]]], ["move 5,5", "move 6,6"]],
  ] as const)("%s", (_name, perFrame, expected) => {
    const d = drag();
    d.start(0, 0);
    for (const moves of perFrame) {
      for (const [x, y] of moves) d.move(x, y);
      frames.tick();
    }
    d.end();
    expect(log).toEqual(["start 0,0", ...expected, "end"]);
  });

  it("sends physical pixels", () => {
    ratio = 2;
    const d = drag();
    d.start(100.5, 40);
    d.move(101, 41.25);
    frames.tick();
    expect(log).toEqual(["start 201,80", "move 202,82.5"]);
  });

  it("the release cancels the pending frame and ends", () => {
    const d = drag();
    d.start(0, 0);
    d.move(9, 9);
    d.end();
    frames.tick();
    expect(log).toEqual(["start 0,0", "end"]);
    expect(frames.waiting.size).toBe(0);
  });

  it("moves without a drag send nothing, and a second release sends no second end", () => {
    const d = drag();
    d.move(1, 1);
    frames.tick();
    d.end();
    d.start(0, 0);
    d.end();
    d.end();
    expect(log).toEqual(["start 0,0", "end"]);
  });

  it("a failed send is logged and the drag goes on", async () => {
    sender.move = () => Promise.reject("main window not found");
    const d = drag();
    d.start(0, 0);
    d.move(1, 1);
    frames.tick();
    await Promise.resolve();
    d.move(2, 2);
    expect(frames.waiting.size).toBe(1);
    d.end();
    expect(log).toEqual(["start 0,0", "end"]);
  });
});

describe("where a press starts a drag", () => {
  const el = (html: string, selector: string) => {
    document.body.innerHTML = html;
    return document.querySelector(selector);
  };
  it.each([
    ["hud", '<div class="hub"><div id="t"></div></div>', "#t", true],
    ["hud", '<button class="no-drag"><span id="t"></span></button>', "#t", false],
    ["dock", '<div class="draggable-area"><span id="t"></span></div>', "#t", true],
    ["dock", '<div class="draggable-area"><button class="no-drag" id="t"></button></div>', "#t", false],
    ["dock", '<div><span id="t"></span></div>', "#t", false],
  ] as const)("%s: %s", (mode, html, selector, expected) => {
    expect(startsDrag(el(html, selector), mode)).toBe(expected);
  });
});
