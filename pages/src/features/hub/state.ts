import type { DockZonePayload } from "../../api/dock";
import type { HubFlags } from "./hubWindows";

export interface DockZones {
  bar: boolean;
  right: boolean;
}

export const noZones: DockZones = { bar: false, right: false };

// The dockable panels drop onto the bar; anything else onto the right-hand group. The end of a drag
// turns every zone off, whatever the last position said.
export function nextDockZones(zones: DockZones, p: DockZonePayload | null | undefined): DockZones {
  if (!p) return zones;
  if (p.dragEnded) return noZones;
  const inZone = !!p.inZone;
  if (p.windowType === "context" || p.windowType === "input" || p.windowType === "listen") return { ...zones, bar: inZone };
  return { ...zones, right: inZone };
}

export interface HubActive {
  listen: boolean;
  vision: boolean;
  ask: boolean;
  settings: boolean;
  notes: boolean;
  opacity: boolean;
  live: boolean;
}

// Listen stays lit while a session runs even with its window hidden; the dot tells the two apart.
export function hubActive(flags: HubFlags, connected: boolean, opacityOpen: boolean): HubActive {
  return {
    listen: flags.listen || connected,
    vision: flags.context,
    ask: flags.input,
    settings: flags.panel,
    notes: flags.notes,
    opacity: opacityOpen,
    live: connected,
  };
}
