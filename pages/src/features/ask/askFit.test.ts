import { describe, expect, it } from "vitest";
import { chatFitTarget } from "../../components/fit/chatFit";
import { askFitHeight } from "./askFit";

describe("the Ask window's fitted height", () => {
  it.each([
    ["every part measured", { titleBar: 36, inputSection: 110, messageList: 250 }, 436],
    ["the defaults for a missing title bar and input section", { messageList: 250 }, 32 + 120 + 250 + 24 + 16],
    ["nothing measured", {}, 400],
    ["a short chat, raised to 400", { titleBar: 36, inputSection: 100, messageList: 20 }, 400],
    ["a long answer, held at 480", { titleBar: 36, inputSection: 110, messageList: 2_000 }, 480],
    ["an empty message list is measured as zero, not the default", { titleBar: 36, inputSection: 110, messageList: 0 }, 400],
  ])("%s", (_what, parts, target) => {
    expect(chatFitTarget(parts)).toBe(target);
  });

  it.each([
    [436, 436, null],
    [436, 426, null],
    [436, 446, null],
    [436, 425, 436],
    [436, 447, 436],
    [480, 800, 480],
  ])("target %i on a page %i high resizes to %s", (target, page, result) => {
    expect(askFitHeight({ titleBar: target - 40, inputSection: 0, messageList: 0 }, page)).toBe(result);
  });
});
