import { describe, expect, it } from "vitest";
import { FollowEnd, type ScrollBox } from "./useFollowEnd";

// A scroll area 400 high whose content the test grows; scrollTop is clamped as a browser clamps it.
function area(content: number) {
  let top = 0;
  const box = {
    content,
    clientHeight: 400,
    get scrollHeight() {
      return Math.max(this.content, this.clientHeight);
    },
    get scrollTop() {
      return top;
    },
    set scrollTop(v: number) {
      top = Math.max(0, Math.min(v, this.scrollHeight - this.clientHeight));
    },
  };
  return box satisfies ScrollBox;
}

describe("FollowEnd", () => {
  it("keeps the end in view as the content grows", () => {
    const box = area(300);
    const follow = new FollowEnd();
    for (const content of [500, 900, 1600]) {
      box.content = content;
      follow.grew(box);
      expect(box.scrollTop).toBe(content - 400);
    }
  });

  it.each([
    ["a scroll up past the threshold stops it", 1000 - 400 - 49, false],
    ["a scroll that stays within 48 px of the end does not", 1000 - 400 - 48, true],
  ])("%s", (_, to, following) => {
    const box = area(1000);
    const follow = new FollowEnd();
    follow.grew(box);
    box.scrollTop = to;
    follow.scrolled(box);
    box.content = 1400;
    follow.grew(box);
    expect(follow.following).toBe(following);
    expect(box.scrollTop).toBe(following ? 1000 : to);
  });

  it("scrolling back to the end follows again", () => {
    const box = area(1000);
    const follow = new FollowEnd();
    box.scrollTop = 100;
    follow.scrolled(box);
    box.content = 1200;
    follow.grew(box);
    expect(box.scrollTop).toBe(100);
    box.scrollTop = 800;
    follow.scrolled(box);
    box.content = 1500;
    follow.grew(box);
    expect(box.scrollTop).toBe(1100);
  });

  it("the echo of its own move, heard after the content grew again, does not stop it", () => {
    const box = area(1000);
    const follow = new FollowEnd();
    follow.grew(box);
    // A big chunk lands before the scroll event of the move to 600 is delivered.
    box.content = 1300;
    follow.scrolled(box);
    expect(follow.following).toBe(true);
    follow.grew(box);
    expect(box.scrollTop).toBe(900);
  });

  it("a restart follows again after the user scrolled away", () => {
    const box = area(1000);
    const follow = new FollowEnd();
    box.scrollTop = 0;
    follow.scrolled(box);
    expect(follow.following).toBe(false);
    follow.restart(box);
    expect(box.scrollTop).toBe(600);
  });
});
