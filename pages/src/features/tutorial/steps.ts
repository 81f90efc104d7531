// The tour, in order. The demos' steps name their texts in the tutorial's namespace.
export type StepId = "welcome" | "listen" | "vision-live" | "ask-live" | "notes-automatic" | "notes-manual" | "ready";

export interface TourStep {
  id: StepId;
  // Label line, heading and description keys; none on the welcome and ready steps.
  label?: string;
  heading?: string;
  description?: string;
}

export const tourSteps: readonly TourStep[] = [
  { id: "welcome" },
  { id: "listen", label: "listen_step_label", heading: "listen_heading", description: "listen_heading_description" },
  { id: "vision-live", label: "vision_step_label", heading: "vision_heading", description: "vision_heading_description" },
  { id: "ask-live", label: "ask_step_label", heading: "ask_heading", description: "ask_heading_description" },
  { id: "notes-automatic", label: "notes_automatic_step_label", heading: "notes_automatic_title", description: "notes_automatic_description" },
  { id: "notes-manual", label: "notes_manual_step_label", heading: "notes_manual_title", description: "notes_manual_description" },
  { id: "ready" },
];

export const TOTAL_STEPS = tourSteps.length;
