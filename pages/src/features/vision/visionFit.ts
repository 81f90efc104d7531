import { chatFitTarget, type ChatParts } from "../../components/fit/chatFit";

const AVERAGED = 3;
const AVERAGE_SLACK = 15;
const JUMP = 40;

// The Vision window's height follows its content as the Ask window's does, but over the average
// of the last targets, so a streaming analysis does not make it twitch.
export class VisionHeightFit {
  private targets: number[] = [];
  private last = 0;

  next(parts: ChatParts): number | null {
    const target = chatFitTarget(parts);
    this.targets = [...this.targets, target].slice(-AVERAGED);
    const average = Math.round(this.targets.reduce((a, b) => a + b, 0) / this.targets.length);
    if (Math.abs(average - this.last) <= AVERAGE_SLACK && Math.abs(target - this.last) <= JUMP) return null;
    this.last = target;
    return target;
  }
}
