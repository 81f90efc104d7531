import { describe, expect, it } from "vitest";
import type { HubFlags } from "./hubWindows";
import { hubActive, nextDockZones, noZones, type DockZones } from "./state";

const both: DockZones = { bar: true, right: true };

describe("dock zones", () => {
  it.each([
    ["listen enters", noZones, { windowType: "listen", inZone: true, dragEnded: false }, { bar: true, right: false }],
    ["input enters", noZones, { windowType: "input", inZone: true }, { bar: true, right: false }],
    ["context leaves", { bar: true, right: false }, { windowType: "context", inZone: false }, noZones],
    ["another kind lights the right group", noZones, { windowType: "notes", inZone: true }, { bar: false, right: true }],
    ["another kind leaves only the right group", both, { windowType: "notes", inZone: false }, { bar: true, right: false }],
    // The end of a drag clears every zone, even while the last report said "in zone".
    ["drag end in zone", both, { windowType: "listen", inZone: true, dragEnded: true }, noZones],
    ["drag end of another kind", both, { windowType: "notes", inZone: true, dragEnded: true }, noZones],
    ["no payload", both, null, both],
  ] as const)("%s", (_name, zones, payload, expected) => {
    expect(nextDockZones(zones, payload)).toEqual(expected);
  });
});

const flags = (f: Partial<HubFlags> = {}): HubFlags => ({ listen: false, context: false, input: false, panel: false, notes: false, vision: false, ...f });

describe("active buttons", () => {
  it.each([
    ["listen visible", flags({ listen: true }), false, { listen: true, live: false }],
    // A live session keeps Listen lit while its window is hidden, with the dot.
    ["session connected, listen hidden", flags(), true, { listen: true, live: true }],
    ["nothing", flags(), false, { listen: false, live: false }],
    ["vision, ask, settings, notes", flags({ context: true, input: true, panel: true, notes: true }), false, { vision: true, ask: true, settings: true, notes: true, listen: false }],
  ] as const)("%s", (_name, f, connected, expected) => {
    expect(hubActive(f, connected, false)).toMatchObject(expected);
  });

  it("opacity follows its own window", () => {
    expect(hubActive(flags(), false, true).opacity).toBe(true);
  });
});
