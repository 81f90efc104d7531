import { expect, it } from "vitest";
import { holdPageReady, whenStartSettled } from "./pageInit";

const tick = (ms = 0) => new Promise((resolve) => setTimeout(resolve, ms));

it("the start settles only once held start-up work has ended, even when that work failed", async () => {
  let refuse!: (e: unknown) => void;
  let place!: () => void;
  holdPageReady(new Promise((_, reject) => (refuse = reject)));
  holdPageReady(new Promise<void>((resolve) => (place = resolve)));
  let settled = false;
  void whenStartSettled().then(() => (settled = true));
  await tick(10);
  expect(settled).toBe(false);
  refuse(new Error("resize refused"));
  await tick();
  expect(settled).toBe(false);
  place();
  await tick();
  expect(settled).toBe(true);
});
