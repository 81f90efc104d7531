import { tryRegisterShortcut, type ShortcutType } from "../../api/settings";
import { logger } from "../../lib/logger";
import { normalizeAccelerator } from "../../stores/accelerator";
import { shortcutFields, useSettingsStore } from "../../stores/settingsStore";

type Register = (type: ShortcutType, accelerator: string) => Promise<{ success: boolean; error?: string }>;

// While a shortcut is being recorded the program lets go of its own key grabs: a combination it binds
// would otherwise run its action (Ctrl+Shift+P hides this very window) and never reach the field.
// They are bound again from the stored accelerators once the recording ends, after whatever it
// changed has been bound, so a refused change gets its old binding back.
export class ShortcutPause {
  private holders = 0;
  private queue: Promise<unknown> = Promise.resolve();

  constructor(
    private readonly register: Register,
    private readonly stored: () => ReadonlyArray<readonly [ShortcutType, string]>,
  ) {}

  // Returns the release, which waits for `after` (the recording's own change) before binding again.
  hold(): (after?: Promise<unknown>) => void {
    if (this.holders++ === 0) this.enqueue(() => this.bindAll(() => ""));
    let released = false;
    return (after = Promise.resolve()) => {
      if (released) return;
      released = true;
      if (--this.holders > 0) return;
      this.enqueue(() => after.catch(() => {})).enqueue(() => (this.holders === 0 ? this.bindAll((value) => String(normalizeAccelerator(value) ?? "")) : undefined));
    };
  }

  private enqueue(job: () => Promise<unknown> | undefined) {
    this.queue = this.queue.then(job);
    return this;
  }

  private async bindAll(accelerator: (stored: string) => string): Promise<void> {
    const results = await Promise.all(this.stored().map(([type, value]) => this.register(type, accelerator(value)).then((r) => [type, r] as const)));
    for (const [type, r] of results) if (!r.success) logger.warn("Shortcut could not be bound again after recording", { shortcut: type, error: r.error });
  }
}

export const recordingPause = new ShortcutPause(tryRegisterShortcut, () => {
  const s = useSettingsStore.getState();
  return shortcutFields.map(([field, type]) => [type, s[field]] as const);
});
