import * as Select from "@radix-ui/react-select";
import { useEffect, useId } from "react";
import { isRightToLeft } from "../../i18n/translate";
import { useI18n } from "../../i18n/useI18n";
import "./VisionModeChoice.css";

// When the Vision window analyses the screen: whenever nothing is shown, or only when asked.
export type AnalyzeMode = "auto" | "on-question";

export interface VisionModeChoiceProps {
  mode: AnalyzeMode;
  onChange(mode: AnalyzeMode): void;
  disabled?: boolean;
}

// When the window analyses: a small select whose options carry their description under the name.
// While the list is open the page behind it is hidden from readers; inert takes it out of the tab
// order as well. Set at once, not on the next render, so the focus can go back to the trigger on close.
const setPageInert = (inert: boolean): void => {
  document.getElementById("root")?.toggleAttribute("inert", inert);
};

export function VisionModeChoice({ mode, onChange, disabled = false }: VisionModeChoiceProps) {
  const { t, language } = useI18n();
  const id = useId();
  useEffect(() => () => setPageInert(false), []);
  const options: Array<{ value: AnalyzeMode; label: string; detail: string }> = [
    { value: "auto", label: t("context", "vision_mode_auto", "Auto"), detail: t("context", "vision_mode_auto_tooltip", "Analyze the screen as soon as it is captured") },
    {
      value: "on-question",
      label: t("context", "vision_mode_on_question", "On question"),
      detail: t("context", "vision_mode_on_question_tooltip", "Wait for your question before analyzing"),
    },
  ];
  const chosen = options.find((o) => o.value === mode) ?? options[1];
  return (
    <Select.Root value={mode} onValueChange={(v) => onChange(v === "auto" ? "auto" : "on-question")} onOpenChange={setPageInert} disabled={disabled} dir={isRightToLeft(language) ? "rtl" : "ltr"}>
      {/* A combobox takes its name from its label alone, not from the value it shows. */}
      <Select.Trigger className="vision-mode" data-testid="vision-mode" aria-label={chosen.label} title={chosen.detail}>
        <Select.Value />
      </Select.Trigger>
      <Select.Portal>
        <Select.Content className="vision-mode-menu" position="popper" sideOffset={4} data-testid="vision-mode-menu">
          <Select.Viewport>
            {options.map((o) => (
              // Named by all it shows, its description too, not by the name alone that the trigger repeats.
              <Select.Item key={o.value} value={o.value} className="vision-mode-item" title={o.detail} aria-labelledby={`${id}-${o.value}-name ${id}-${o.value}`} data-testid={`vision-mode-${o.value}`}>
                <span id={`${id}-${o.value}-name`}>
                  <Select.ItemText>{o.label}</Select.ItemText>
                </span>{" "}
                <span className="vision-mode-detail" id={`${id}-${o.value}`}>
                  {o.detail}
                </span>
              </Select.Item>
            ))}
          </Select.Viewport>
        </Select.Content>
      </Select.Portal>
    </Select.Root>
  );
}
