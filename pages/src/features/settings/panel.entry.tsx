import { windowApi } from "../../api/windows";
import { logger } from "../../lib/logger";
import { PanelWindow } from "./PanelWindow";
import "./settings.css";

const close = windowApi.closePanelWindow;

// The root hands in the bar's close handler; the window also closes without one.
export default function SettingsView({ onClose = close }: { onClose?: () => Promise<unknown> | void }) {
  return <PanelWindow onClose={() => void Promise.resolve(onClose()).catch((e) => logger.error("❌ Failed to close window:", {}, e))} />;
}
