// @vitest-environment jsdom
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useRef, useState } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useDialogFocus } from "./useDialogFocus";

afterEach(cleanup);

function Page({ onEscape }: { onEscape?: () => void }) {
  const [open, setOpen] = useState(false);
  const dialog = useRef<HTMLDivElement>(null);
  useDialogFocus(dialog, open, onEscape);
  return (
    <>
      <button type="button" data-testid="opener" onClick={() => setOpen(true)}>
        Open
      </button>
      {open && (
        <div ref={dialog} role="dialog">
          <button type="button" data-testid="first">
            Cancel
          </button>
          <button type="button" disabled>
            Busy
          </button>
          <button type="button" data-testid="last" onClick={() => setOpen(false)}>
            Confirm
          </button>
        </div>
      )}
    </>
  );
}

function openDialog(onEscape?: () => void) {
  render(<Page onEscape={onEscape} />);
  const opener = screen.getByTestId("opener");
  opener.focus();
  fireEvent.click(opener);
}

const focused = () => (document.activeElement as HTMLElement | null)?.dataset.testid;

describe("a modal dialog's focus", () => {
  it("starts on its first control and goes back to the opener once it closes", () => {
    openDialog();
    expect(focused()).toBe("first");
    fireEvent.click(screen.getByTestId("last"));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(focused()).toBe("opener");
  });

  it.each([
    // from, shift held → to (disabled controls are skipped)
    ["first", false, "last"],
    ["last", false, "first"],
    ["first", true, "last"],
    ["last", true, "first"],
  ])("Tab from %s (shift %s) stays inside, on %s", (from, shift, to) => {
    openDialog();
    screen.getByTestId(from).focus();
    fireEvent.keyDown(screen.getByTestId(from), { key: "Tab", shiftKey: shift });
    expect(focused()).toBe(to);
  });

  it("Escape asks to close only when the dialog takes it", () => {
    const onEscape = vi.fn();
    openDialog(onEscape);
    fireEvent.keyDown(screen.getByTestId("first"), { key: "Escape" });
    expect(onEscape).toHaveBeenCalledTimes(1);
    cleanup();
    openDialog();
    fireEvent.keyDown(screen.getByTestId("first"), { key: "Escape" });
    expect(screen.getByRole("dialog")).toBeTruthy();
  });
});
