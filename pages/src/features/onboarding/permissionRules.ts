import type { MicrophoneStatus } from "../../api/permissions";
import { permissionsAllowContinuing, type PermissionState } from "./usePermissionsPoll";

export type PermissionRow = "screen" | "microphone" | "accessibility";

// The rows the permissions page shows: screen recording and accessibility are asked only on macOS.
export function permissionRows(p: PermissionState | null): PermissionRow[] {
  return p?.platform === "darwin" ? ["screen", "microphone", "accessibility"] : ["microphone"];
}

// Elsewhere than on macOS the screen and accessibility states count as granted.
export function rowGranted(row: PermissionRow, p: PermissionState | null): boolean {
  if (!p) return false;
  if (row === "microphone") return p.microphone === "granted";
  return p.platform !== "darwin" || p[row] === "granted";
}

export function allGranted(p: PermissionState | null): boolean {
  if (!p) return false;
  if (p.platform === "darwin") return p.screen === "granted" && p.microphone === "granted" && p.accessibility === "granted";
  return permissionsAllowContinuing(p);
}

// The microphone button's label key and English text for the polled state.
export function microphoneAction(status: MicrophoneStatus | undefined): { key: string | null; text: string } {
  if (status === "device-not-found") return { key: "microphone_retry_detection", text: "Retry detection" };
  if (status === "device-unavailable") return { key: "microphone_retry", text: "Retry microphone" };
  return { key: null, text: "Allow Microphone" };
}

// What the microphone row says of itself when no action of the user has set its status.
export function microphoneNote(status: MicrophoneStatus | undefined): { key: string; text: string } | null {
  if (status === "device-not-found") return { key: "microphone_not_found", text: "No microphone detected. Connect a microphone, then retry." };
  if (status === "device-unavailable") return { key: "microphone_unavailable", text: "Microphone detected but unavailable. Close any app using it, then retry." };
  return null;
}
