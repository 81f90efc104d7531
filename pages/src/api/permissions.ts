// Microphone permission as the pages see it. The back end answers both queries itself; the browser is only
// asked when the back end cannot answer (a failed command, a null or "unknown" answer).
import { invoke } from "../bridge/ipc";
import { readStoredChoice } from "../lib/storedValue";

export type MicrophoneStatus = "granted" | "denied" | "restricted" | "not-determined" | "device-not-found" | "device-unavailable";
export type ProbeFailure = "device-not-found" | "device-unavailable" | "permission-denied" | "unknown";
export type MicrophoneRequest = { granted: true } | { granted: false; reason: ProbeFailure; error?: string };

export const GRANTED_ONCE_KEY = "dorv:micPermissionGrantedOnce";
const MEMORY_MS = 15_000;

// The page's media facilities, replaceable in tests.
export interface MediaAccess {
  getUserMedia(): Promise<{ getTracks(): Array<{ stop(): void }> }>;
  queryPermission(): Promise<"granted" | "denied" | "prompt" | undefined>;
}

export const browserMedia: MediaAccess = {
  getUserMedia: () => navigator.mediaDevices.getUserMedia({ audio: true }),
  async queryPermission() {
    try {
      const status = await navigator.permissions.query({ name: "microphone" as PermissionName });
      return status.state;
    } catch {
      return undefined;
    }
  },
};

export function classifyProbeError(error: unknown): ProbeFailure {
  const name = (error as { name?: unknown } | null)?.name;
  switch (name) {
    case "NotFoundError":
    case "DevicesNotFoundError":
      return "device-not-found";
    case "NotReadableError":
    case "TrackStartError":
    case "AbortError":
      return "device-unavailable";
    case "NotAllowedError":
    case "PermissionDeniedError":
    case "SecurityError":
      return "permission-denied";
    default:
      return "unknown";
  }
}

type ProbeResult = { ok: true } | { ok: false; failure: ProbeFailure; message: string };

export function createMicrophonePermission(media: MediaAccess = browserMedia, now: () => number = Date.now) {
  let memory: { at: number; result: MicrophoneStatus } | null = null;
  let inFlight: Promise<ProbeResult> | null = null;

  const storage = () => (typeof localStorage !== "undefined" ? localStorage : undefined);
  const setFlag = () => storage()?.setItem(GRANTED_ONCE_KEY, "true");
  const clearFlag = () => storage()?.removeItem(GRANTED_ONCE_KEY);
  const flagSet = () => readStoredChoice(GRANTED_ONCE_KEY, ["true"], storage()) === "true";
  const remember = (result: MicrophoneStatus) => {
    memory = { at: now(), result };
    return result;
  };

  function probe(): Promise<ProbeResult> {
    if (inFlight) return inFlight;
    inFlight = media
      .getUserMedia()
      .then((stream): ProbeResult => {
        stream.getTracks().forEach((t) => t.stop());
        return { ok: true };
      })
      .catch((e): ProbeResult => ({ ok: false, failure: classifyProbeError(e), message: (e as { message?: string })?.message ?? String(e) }))
      .finally(() => {
        inFlight = null;
      });
    return inFlight;
  }

  async function deviceReason(): Promise<"device-not-found" | "device-unavailable" | null> {
    try {
      const status = await invoke("get_microphone_status");
      return status === "device-not-found" || status === "device-unavailable" ? status : null;
    } catch {
      return null;
    }
  }

  async function requestMicrophone(): Promise<MicrophoneRequest> {
    let answer: unknown = null;
    try {
      answer = await invoke("request_microphone_access");
    } catch {
      answer = null;
    }
    if (answer === true) {
      setFlag();
      remember("granted");
      return { granted: true };
    }
    if (answer === false) {
      // Where there is no usable input device the back end refuses as well; its status tells that
      // apart from a denial, so the page offers to detect the device again rather than the settings.
      const device = await deviceReason();
      if (device) {
        remember(device);
        return { granted: false, reason: device };
      }
      clearFlag();
      remember("denied");
      return { granted: false, reason: "permission-denied" };
    }
    const r = await probe();
    if (r.ok) {
      setFlag();
      remember("granted");
      return { granted: true };
    }
    if (r.failure === "permission-denied") {
      clearFlag();
      remember("denied");
    } else if (r.failure !== "unknown") {
      remember(r.failure);
    }
    return { granted: false, reason: r.failure, error: r.message };
  }

  async function getMicrophoneStatus({ forceProbe = false }: { forceProbe?: boolean } = {}): Promise<MicrophoneStatus> {
    let answer: unknown = "unknown";
    try {
      answer = await invoke("get_microphone_status");
    } catch {
      answer = "unknown";
    }
    if (typeof answer === "string" && answer !== "unknown") {
      if (answer === "granted") setFlag();
      if (answer === "denied") clearFlag();
      return answer as MicrophoneStatus;
    }
    const browser = await media.queryPermission();
    if (browser === "granted") setFlag();
    const browserDenied = browser === "denied";
    if (!(forceProbe || browserDenied || flagSet())) return "not-determined";
    if (!forceProbe && memory && now() - memory.at < MEMORY_MS) return memory.result;
    const hadFlag = flagSet();
    const r = await probe();
    if (r.ok) {
      setFlag();
      return remember("granted");
    }
    switch (r.failure) {
      case "permission-denied":
        clearFlag();
        return remember("denied");
      case "device-not-found":
      case "device-unavailable":
        return remember(r.failure);
      default:
        return remember(hadFlag ? "granted" : "denied");
    }
  }

  return { requestMicrophone, getMicrophoneStatus };
}

const shared = createMicrophonePermission();

export const permissionsApi = {
  getStatus: () => invoke<{ screen: string; accessibility: string; platform: string }>("get_permissions_status"),
  openSettings: (kind: "screen" | "accessibility" | "microphone") => invoke<void>("open_settings_pane", { kind }),
  requestScreenCapture: () => invoke<boolean>("request_screen_capture_access"),
  requestMicrophone: () => shared.requestMicrophone(),
  getMicrophoneStatus: (options?: { forceProbe?: boolean }) => shared.getMicrophoneStatus(options),
  restart: () => invoke<void>("plugin:process|restart"),
};
