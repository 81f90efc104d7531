// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { EmptyState } from "./EmptyState";
import { LoadingState } from "./LoadingState";

afterEach(cleanup);

describe("EmptyState", () => {
  it.each([
    // given → button shown, helper shown
    [{ actionLabel: "Add", onAction: true, helperText: "PDF or Word" }, true, true],
    [{ actionLabel: "Add", onAction: true }, true, false],
    // a label without a handler, or a handler without a label, gives no dead button and no helper
    [{ actionLabel: "Add", helperText: "PDF or Word" }, false, false],
    [{ onAction: true, helperText: "PDF or Word" }, false, false],
  ] as Array<[{ actionLabel?: string; onAction?: boolean; helperText?: string }, boolean, boolean]>)("%j: button %s, helper %s", (given, button, helper) => {
    const onAction = vi.fn();
    render(<EmptyState title="Nothing here" description="Yet" {...given} onAction={given.onAction ? onAction : undefined} />);
    expect(screen.getByTestId("empty-state").textContent).toContain("Nothing here");
    expect(screen.queryByRole("button") !== null).toBe(button);
    expect(screen.queryByText("PDF or Word") !== null).toBe(helper);
    if (button) {
      fireEvent.click(screen.getByRole("button"));
      expect(onAction).toHaveBeenCalledTimes(1);
    }
  });
});

describe("LoadingState", () => {
  it.each([
    ["Loading...", "Loading..."],
    [undefined, ""],
  ])("with label %j shows %j beside its spinner", (label, text) => {
    render(<LoadingState label={label} />);
    const card = screen.getByTestId("loading-state");
    expect(card.querySelector("svg")).not.toBeNull();
    expect(card.textContent).toBe(text);
  });
});
