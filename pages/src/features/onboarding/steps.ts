import { useCallback, useEffect, useState } from "react";

export type OnboardingStep = "loading" | "tutorial" | "auth" | "permissions" | "update" | "done";

export interface StepMachine {
  step: OnboardingStep;
  // Back to the start of the onboarding (the tutorial asked again, or the user signed out).
  restart(): void;
}

// Until the onboarding's own pages are in, start-up has nothing to wait for: the main window goes
// straight to the bar, and a restart passes through "loading" on its way back there.
export function useOnboardingSteps(): StepMachine {
  const [step, setStep] = useState<OnboardingStep>("done");
  useEffect(() => {
    if (step === "loading") setStep("done");
  }, [step]);
  const restart = useCallback(() => setStep("loading"), []);
  return { step, restart };
}
