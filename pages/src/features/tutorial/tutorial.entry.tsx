import "@fontsource/caveat/400.css";
import { Tutorial } from "./Tutorial";
import "./tutorial.css";

// The onboarding's tutorial step, loaded on its own when the step comes.
export default function TutorialView({ onComplete }: { onComplete: () => void }) {
  return <Tutorial visible onComplete={onComplete} />;
}
