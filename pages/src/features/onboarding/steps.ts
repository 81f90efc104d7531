export type OnboardingStep = "loading" | "tutorial" | "auth" | "permissions" | "update" | "done";

export interface StepMachine {
  step: OnboardingStep;
  // Back to the start of the onboarding (the tutorial asked again, or the user signed out).
  restart(): void;
}
