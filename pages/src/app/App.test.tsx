// @vitest-environment jsdom
import type { ReactNode } from "react";
import { act, cleanup, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBackend } from "../bridge/mockBridge";
import { App } from "./App";
import { setAnalyticsClient, type AnalyticsClient } from "../lib/analytics";
import { RootErrorBoundary, WindowErrorBoundary } from "./ErrorBoundaries";
import { ToastProvider } from "../lib/toast";

let backend: MockBackend;

function open(label: string, hash: string) {
  backend.install(label);
  window.location.hash = hash;
  // As the page's entry mounts it: some views show toasts.
  return render(
    <ToastProvider>
      <App />
    </ToastProvider>,
  );
}

// A lazy route's first render waits for its module's first transform, which a loaded machine can
// stretch past any lookup's limit; these tests are about which view a route shows, so the modules
// are in place before the first one.
beforeAll(async () => {
  await Promise.all(Object.values(import.meta.glob("../features/**/*.entry.tsx")).map((load) => load()));
}, 120_000);

beforeEach(() => {
  backend = new MockBackend();
  backend
    .reply("get_auth_state", { isAuthenticated: false, token: null })
    .reply("cleanup_old_notes", 0)
    .reply("get_platform", "linux");
  for (const op of ["hide", "show", "center", "set_size"]) backend.reply(`plugin:window|${op}`, null);
  for (const c of ["close_listen_window", "open_help_window", "close_detached_note_window", "close_context_window"]) backend.reply(c, null);
  vi.spyOn(console, "error").mockImplementation(() => {});
  vi.spyOn(console, "warn").mockImplementation(() => {});
});
afterEach(() => {
  cleanup();
  window.location.hash = "";
  vi.restoreAllMocks();
});

describe("routes", () => {
  it.each([
    ["listen", "#listen", "view-listen"],
    ["listen", "#/listen", "view-listen"],
    ["listenrail", "#/listenrail", "view-listenrail"],
    ["context", "#/context", "view-context"],
    ["input", "#/input", "view-input"],
    ["panel", "#/panel", "view-panel"],
    ["notes", "#/notes", "view-notes"],
    ["hubbrightness", "#/hubbrightness", "view-hubbrightness"],
    ["help", "#/help", "help-window"],
    ["notch", "#/notch", "notch-pill"],
    ["detached-note-n1", "#/detached-note?noteId=n1", "view-detached-note"],
    ["detached-note-", "#/detached-note", "view-detached-note-missing"],
    ["stray", "#/nowhere", "hub"],
  ])("window %s at %s shows %s", async (label, hash, testId) => {
    open(label, hash);
    expect(await screen.findByTestId(testId)).toBeTruthy();
  });

  it("the detached note without its id says so", async () => {
    open("detached-note-", "#/detached-note");
    await screen.findByText("ID de note manquant");
    expect(screen.getByText("Erreur")).toBeTruthy();
  });

  it("the detached note closes its own window", async () => {
    open("detached-note-n1", "#/detached-note?noteId=n1");
    fireEvent.click(await screen.findByTitle("Close"));
    await waitFor(() => expect(backend.callsOf("close_detached_note_window")).toEqual([{ noteId: "n1" }]));
  });

  it("the listen window closes itself when the bar asks", async () => {
    open("listen", "#/listen");
    await screen.findByTestId("view-listen");
    await waitFor(() => expect(backend.listenerCount("listen:close-requested")).toBe(1));
    await act(async () => {
      await backend.window("main").invoke("plugin:event|emit_to", { target: "listen", event: "listen:close-requested", payload: null });
    });
    expect(backend.callsOf("close_listen_window")).toHaveLength(1);
  });

  it("blocks the context menu", async () => {
    open("context", "#/context");
    await screen.findByTestId("view-context");
    const e = new MouseEvent("contextmenu", { bubbles: true, cancelable: true });
    document.body.dispatchEvent(e);
    expect(e.defaultPrevented).toBe(true);
  });
});

describe("the main window", () => {
  beforeEach(() => void backend.onboarded());

  it("runs the onboarding, then becomes the bar: hidden, sized 420 x 58, centred, then shown after the bar painted", async () => {
    open("main", "");
    await screen.findByTestId("hub");
    await waitFor(() => expect(backend.callsOf("plugin:window|show")).toHaveLength(1));
    const order = backend.calls.map((c) => c.command).filter((c) => /^plugin:window\||_update_window$/.test(c));
    expect(order.slice(-6)).toEqual(["open_update_window", "close_update_window", "plugin:window|hide", "plugin:window|set_size", "plugin:window|center", "plugin:window|show"]);
    expect(backend.callsOf("plugin:window|set_size").at(-1)).toEqual({ width: 420, height: 58 });
  });

  it("shows the tutorial first on a first run, and nothing of the bar", async () => {
    backend.reply("get_settings", { hasSeenTutorial: false });
    open("main", "");
    expect(await screen.findByTestId("view-tutorial")).toBeTruthy();
    expect(screen.queryByTestId("hub")).toBeNull();
  });

  it("still shows the bar when resizing fails", async () => {
    backend.fail("plugin:window|set_size", "window not found");
    open("main", "");
    await screen.findByTestId("hub");
    await waitFor(() => expect(backend.callsOf("plugin:window|show")).toHaveLength(1));
  });

  it("cleans up old notes at start with the setting", async () => {
    open("main", "");
    await waitFor(() => expect(backend.callsOf("cleanup_old_notes")).toEqual([{ autoDeleteDays: 30 }]));
  });
});

describe("help window", () => {
  it("Escape closes it once, and a later Escape does not open it again", async () => {
    let visible = true;
    backend.reply("plugin:window|is_visible", () => visible);
    backend.reply("open_help_window", () => {
      visible = !visible;
      return null;
    });
    open("help", "#/help");
    await screen.findByTestId("help-window");
    // Two quick presses: the second arrives while the first is closing the window.
    fireEvent.keyDown(window, { key: "Escape" });
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(visible).toBe(false));
    // A press queued after the window went away.
    fireEvent.keyDown(window, { key: "Escape" });
    await act(async () => {});
    expect(backend.callsOf("open_help_window")).toHaveLength(1);
    expect(visible).toBe(false);
    // Shown again later: Escape closes it again.
    visible = true;
    fireEvent.keyDown(window, { key: "Escape" });
    await waitFor(() => expect(backend.callsOf("open_help_window")).toHaveLength(2));
    expect(visible).toBe(false);
  });

  it("lists the keys, Ctrl for the help key on Linux", async () => {
    open("help", "#/help");
    const row = await screen.findByTestId("help-help_window_shortcut");
    expect(row.textContent).toContain("Ctrl+/");
    expect(screen.getByTestId("help-close_help_window").textContent).toContain("Esc");
  });
});

describe("window error boundary", () => {
  function Broken(): never {
    throw new Error("view exploded");
  }
  it("replaces the failing view and shows its message", () => {
    render(
      <WindowErrorBoundary>
        <Broken />
      </WindowErrorBoundary>,
    );
    expect(screen.getByText("Oops! Quelque chose s'est mal passé")).toBeTruthy();
    expect(screen.getByText("view exploded")).toBeTruthy();
    expect(screen.getByText("Recharger l'application")).toBeTruthy();
  });
});

describe("crash reports", () => {
  function Broken(): never {
    throw new Error("view exploded");
  }
  function Panel() {
    return (
      <section>
        <Broken />
      </section>
    );
  }
  let reports: Array<Record<string, unknown>>;
  beforeEach(() => {
    reports = [];
    const client: AnalyticsClient = {
      capture: async () => {},
      captureException: async (_e, properties) => void reports.push(properties),
      reset: () => {},
    };
    setAnalyticsClient(client);
  });
  afterEach(() => setAnalyticsClient(null));

  const stackOf = (report: Record<string, unknown>) =>
    String((report.context as { componentStack?: string } | undefined)?.componentStack ?? report.componentStack);

  it.each([
    ["the window boundary", (children: ReactNode) => <WindowErrorBoundary>{children}</WindowErrorBoundary>],
    ["the root boundary", (children: ReactNode) => <RootErrorBoundary>{children}</RootErrorBoundary>],
  ])("%s reports the components above the failing one, innermost first", async (_name, wrap) => {
    render(wrap(<Panel />));
    await waitFor(() => expect(reports).toHaveLength(1));
    expect(stackOf(reports[0])).toMatch(/^\n {4}at Broken\n {4}at section\n {4}at Panel\n {4}at (Window|Root)ErrorBoundary/);
  });
});
