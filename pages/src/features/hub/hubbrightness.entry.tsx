import { HubBrightnessWindow } from "./HubBrightnessWindow";
import "./hubbrightness.css";

export default function HubBrightnessView() {
  return <HubBrightnessWindow />;
}
