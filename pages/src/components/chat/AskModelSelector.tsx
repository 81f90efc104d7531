import * as Menu from "@radix-ui/react-dropdown-menu";
import { useEffect, useState } from "react";
import type { ModelChoice } from "../../api/settings";
import { useI18n } from "../../i18n/useI18n";
import { isRightToLeft } from "../../i18n/translate";
import { trackEvent } from "../../lib/analytics";
import { useSettingsStore } from "../../stores/settingsStore";
import { chosenProvider, detailLine, providerChoices, readChoice, selectorSetup, settleVisionModel, type SelectorKind } from "./models";

export interface AskModelSelectorProps {
  context: SelectorKind;
  disabled?: boolean;
}

// The provider choice of the Ask or Vision chat. Every selector of one kind in the page shows the
// same choice: a pick is announced by a window event that the others follow.
export function AskModelSelector({ context: kind, disabled = false }: AskModelSelectorProps) {
  const { language } = useI18n();
  const setup = selectorSetup[kind];
  const [choice, setChoice] = useState<ModelChoice>(() => chosenProvider(kind));
  // The detail line of GPT shows the selected model, which the settings may change.
  useSettingsStore((s) => s.selectedModels);

  useEffect(() => {
    const follow = (e: Event) => setChoice(readChoice((e as CustomEvent<{ choice?: unknown }>).detail?.choice));
    window.addEventListener(setup.event, follow);
    return () => window.removeEventListener(setup.event, follow);
  }, [setup.event]);

  useEffect(() => {
    if (kind === "vision") settleVisionModel();
  }, [kind]);

  const pick = (value: string) => {
    const next = readChoice(value);
    const store = useSettingsStore.getState();
    if (kind === "vision") store.setVisionModelChoice(next);
    else store.setAskModelChoice(next);
    const provider = providerChoices.find((c) => c.choice === next)!.provider;
    trackEvent("settings.model_changed", { context: setup.context, provider, model: next });
    setChoice(next);
    window.dispatchEvent(new CustomEvent(setup.event, { detail: { choice: next } }));
  };

  const shown = providerChoices.find((c) => c.choice === choice)!;
  return (
    <Menu.Root modal={false} dir={isRightToLeft(language) ? "rtl" : "ltr"}>
      <Menu.Trigger className="model-selector" disabled={disabled} data-testid={`model-selector-${kind}`}>
        <span className="model-selector-label">{shown.label}</span>
        <svg width="10" height="10" viewBox="0 0 10 10" aria-hidden="true">
          <path d="M2 4l3 3 3-3" fill="none" stroke="currentColor" strokeWidth="1.4" strokeLinecap="round" />
        </svg>
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="model-menu" side="top" align="start" sideOffset={6} collisionPadding={6} data-testid={`model-menu-${kind}`}>
          <Menu.RadioGroup value={choice} onValueChange={pick}>
            {providerChoices.map((c) => (
              <Menu.RadioItem key={c.choice} value={c.choice} className="model-menu-item" data-choice={c.choice}>
                <span className="model-menu-label">{c.label}</span>
                <span className="model-menu-detail">{detailLine(c, setup.context)}</span>
              </Menu.RadioItem>
            ))}
          </Menu.RadioGroup>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}
