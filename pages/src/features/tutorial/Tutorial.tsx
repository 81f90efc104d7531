import { useEffect, useMemo, useRef, type ReactNode } from "react";
import { useI18n } from "../../i18n/useI18n";
import { AskDemo } from "./demos/AskDemo";
import { ListenDemo } from "./demos/ListenDemo";
import { AutoNotesDemo, ManualNotesDemo } from "./demos/NotesDemos";
import { ShowcaseVideo } from "./demos/ShowcaseVideo";
import { VisionDemo } from "./demos/VisionDemo";
import { useTutorialFlow } from "./flow";
import { GlitchWipe } from "./GlitchWipe";
import { Outline } from "./Outline";
import { playSound } from "./playSound";
import { useTutorialScreen } from "./screen";
import homepageSound from "./sounds/homepage.mp3";
import { tourSteps, type StepId } from "./steps";
import { LanguageChoice, Mascot, ScrambledLabel, WelcomeSubtitle } from "./Welcome";

export interface TutorialProps {
  visible?: boolean;
  onComplete: () => void;
  // Part of the interface the onboarding hands over; the tour has no skip.
  onSkip?: () => void;
}

// The build's showcase videos on the media host: the Listen one, then the Ask one.
const [listenVideo = "", askVideo = ""] = (import.meta.env.VITE_DORV_TUTORIAL_VIDEOS ?? "").split(" ").filter(Boolean);

function visualOf(id: StepId): ReactNode {
  switch (id) {
    case "welcome":
      return <Mascot />;
    case "listen":
      return (
        <div className="tutorial-pair">
          <ShowcaseVideo src={listenVideo} name="listen" />
          <ListenDemo />
        </div>
      );
    case "vision-live":
      return <VisionDemo />;
    case "ask-live":
      return (
        <div className="tutorial-pair">
          <ShowcaseVideo src={askVideo} name="ask" />
          <AskDemo />
        </div>
      );
    case "notes-automatic":
      return <AutoNotesDemo />;
    case "notes-manual":
      return <ManualNotesDemo />;
    case "ready":
      return null;
  }
}

export function Tutorial({ visible = true, onComplete }: TutorialProps) {
  const { t } = useI18n();
  useTutorialScreen(visible);
  const { index, wiping, locked, press } = useTutorialFlow(visible, onComplete);
  const screen = useRef<HTMLDivElement>(null);
  const step = tourSteps[index];

  const welcomed = useRef(false);
  useEffect(() => {
    if (!visible || index !== 0 || welcomed.current) return;
    welcomed.current = true;
    playSound(homepageSound, 1);
  }, [visible, index]);

  // Each step's entry plays the first time it shows, never again (a new language re-renders it).
  const entered = useRef(new Set<StepId>());
  const entering = useMemo(() => !entered.current.has(step.id), [step.id]);
  useEffect(() => {
    entered.current.add(step.id);
  }, [step.id]);

  if (!visible) return null;

  const name = step.id === "welcome" ? t("tutorial", "get_started") : step.id === "ready" ? t("tutorial", "start_now") : t("tutorial", "continue");
  // The welcome button's label scrambles into a new language with the other welcome texts.
  const label = step.id === "welcome" ? <ScrambledLabel text={name} /> : name;
  const block = entering ? "tutorial-block entering" : "tutorial-block";

  return (
    <div className="tutorial" data-testid="view-tutorial" data-step={step.id} data-step-index={index}>
      <div ref={screen} className="tutorial-screen">
        {step.id === "welcome" && <LanguageChoice />}
        <div key={step.id} className={`tutorial-step tutorial-step-${step.id}`}>
          <header className={block} style={{ animationDelay: "0s" }}>
            {step.id === "welcome" && <WelcomeSubtitle />}
            {step.label && <p className="tutorial-label">{t("tutorial", step.label)}</p>}
            {step.heading && <h1 className="tutorial-heading">{t("tutorial", step.heading)}</h1>}
            {step.description && <p className="tutorial-description">{t("tutorial", step.description)}</p>}
            {step.id === "ready" && <h1 className="tutorial-heading">{t("tutorial", "ready_title")}</h1>}
            {step.id === "ready" && <p className="tutorial-description">{t("tutorial", "ready_description")}</p>}
          </header>
          <div className={`${block} tutorial-visual`} style={{ animationDelay: "0.15s" }}>
            {visualOf(step.id)}
          </div>
          <div className={`${block} tutorial-actions-row`} style={{ animationDelay: "0.3s" }}>
            <button type="button" className="tutorial-button" data-testid="tutorial-next" aria-label={name} disabled={locked} onClick={() => press(index)}>
              <Outline variant={index} />
              <span className="tutorial-button-text">{label}</span>
            </button>
          </div>
        </div>
      </div>
      {wiping && <GlitchWipe screen={screen} />}
    </div>
  );
}
