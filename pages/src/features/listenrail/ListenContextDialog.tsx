import * as Popover from "@radix-ui/react-popover";
import { useEffect, useRef, useState, type KeyboardEvent } from "react";
import { useStore } from "zustand";
import { subscribe } from "../../api/core";
import { rejectionText } from "../../api/errors";
import { pageEvents } from "../../api/pageEvents";
import { realtimeApi } from "../../api/realtime";
import { resumeApi, type ContextAttachment, type ResumeStatus } from "../../api/resume";
import { useI18n } from "../../i18n/useI18n";
import { logger } from "../../lib/logger";
import { useToast } from "../../lib/toast";
import { ContextSetupChat } from "./ContextSetupChat";
import { defaultPreferences, preferenceChoices, preferenceKeys, preferencesFrom, type PreferenceName, type Preferences } from "./contextPreferences";
import { CheckIcon, CrossIcon, FileIcon, LinkedInIcon, PlusIcon, SlidersIcon } from "./icons";
import { PanelHeader } from "./PanelHeader";
import { SetupChat, type StreamGuard } from "./setupChat";

export interface ListenContextDialogProps {
  guard: StreamGuard;
  isListening: boolean;
}

type T = (ns: string, key: string, fallback?: string) => string;

function PreferencesPopover({ t, prefs, choose }: { t: T; prefs: Preferences; choose: (name: PreferenceName, value: string) => void }) {
  const label = t("listen", "context.preferences_label", "Preferences");
  return (
    <Popover.Root>
      <Popover.Trigger className="rail-tool" aria-label={label} title={label} data-testid="rail-preferences">
        <SlidersIcon />
        <span>{label}</span>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="rail-popover" side="bottom" align="end" sideOffset={6} aria-label={label} data-testid="rail-preferences-popover">
          {(Object.keys(preferenceChoices) as PreferenceName[]).map((name) => (
            <div key={name} className="rail-pref-row" role="group" aria-label={t("listen", `context.${preferenceKeys[name]}_label`)}>
              <div className="rail-pref-label">{t("listen", `context.${preferenceKeys[name]}_label`)}</div>
              <div className="rail-pills">
                {preferenceChoices[name].map((value) => (
                  <button
                    key={value}
                    type="button"
                    className={prefs[name] === value ? "rail-pill active" : "rail-pill"}
                    aria-pressed={prefs[name] === value}
                    data-testid={`rail-pref-${name}-${value}`}
                    onClick={() => choose(name, value)}
                  >
                    {t("listen", `context.${preferenceKeys[name]}_${value}`)}
                  </button>
                ))}
              </div>
            </div>
          ))}
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

function LinkedInControl({ t, tc, saved, setSaved }: { t: T; tc: (key: string, fallback?: string) => string; saved: string; setSaved: (v: string) => void }) {
  const [open, setOpen] = useState(false);
  const [draft, setDraft] = useState("");
  if (saved) {
    return (
      <button type="button" className="rail-chip rail-linkedin-chip" title={saved} data-testid="rail-linkedin-chip" onClick={() => (setSaved(""), setDraft(""))}>
        <LinkedInIcon />
        <span>LinkedIn</span>
        <CrossIcon size={10} />
      </button>
    );
  }
  const save = () => {
    const v = draft.trim();
    if (!v) return;
    setSaved(v);
    setOpen(false);
  };
  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key !== "Enter") return;
    e.preventDefault();
    save();
  };
  return (
    <Popover.Root
      open={open}
      onOpenChange={(o) => {
        if (o) setDraft(saved);
        setOpen(o);
      }}
    >
      <Popover.Trigger className="rail-tool" data-testid="rail-linkedin">
        <LinkedInIcon />
        <span>LinkedIn</span>
      </Popover.Trigger>
      <Popover.Portal>
        <Popover.Content className="rail-popover" side="top" align="start" sideOffset={6} aria-label="LinkedIn" data-testid="rail-linkedin-popover">
          <div className="rail-pref-label">LinkedIn</div>
          <input
            type="url"
            className="rail-text"
            value={draft}
            placeholder={t("listen", "context.linkedin_placeholder", "https://www.linkedin.com/in/your-profile")}
            aria-label="LinkedIn"
            data-testid="rail-linkedin-input"
            onInput={(e) => setDraft(e.currentTarget.value)}
            onKeyDown={onKey}
          />
          <button type="button" className="rail-save" disabled={draft.trim() === ""} data-testid="rail-linkedin-save" onClick={save}>
            {tc("save", "Save")}
          </button>
        </Popover.Content>
      </Popover.Portal>
    </Popover.Root>
  );
}

// The context panel: the preferences, the documents, the LinkedIn address and the preparation chat,
// all built afresh each time the panel opens.
export function ListenContextDialog({ guard, isListening }: ListenContextDialogProps) {
  const { t, tc } = useI18n();
  const toast = useToast();
  const [prefs, setPrefs] = useState<Preferences>(defaultPreferences);
  const [resume, setResume] = useState<ResumeStatus | null>(null);
  const [hasResume, setHasResume] = useState(false);
  const [attachments, setAttachments] = useState<ContextAttachment[]>([]);
  const [chipsHidden, setChipsHidden] = useState(false);
  const [uploading, setUploading] = useState(false);
  const [linkedIn, setLinkedIn] = useState("");
  const documentText = useRef<string | null>(null);
  const linkedInRef = useRef(linkedIn);
  linkedInRef.current = linkedIn;
  const alive = useRef(true);

  const [chat] = useState(
    () =>
      new SetupChat({
        welcome: t("listen", "context.chat_welcome", "Tell me about your session and I will help you prepare."),
        guard,
        documentText: () => documentText.current,
        linkedIn: () => linkedInRef.current || null,
        onSent: () => setChipsHidden(true),
        texts: {
          notUnderstood: t("listen", "context.chat_not_understood", "I could not understand that response. Please try again."),
          failed: t("listen", "context.chat_failed", "Something went wrong. Please try again."),
          unableToSend: t("listen", "context.chat_unable_to_send", "Unable to send message."),
        },
      }),
  );
  useEffect(() => chat.start(subscribe), [chat]);
  const pending = useStore(chat.store, (s) => s.pendingContext);

  const refreshDocument = async () => {
    const text = await resumeApi.getContext().catch(() => null);
    documentText.current = typeof text === "string" ? text : null;
  };

  useEffect(() => {
    alive.current = true;
    realtimeApi
      .getListenContext()
      .then((c) => alive.current && setPrefs(preferencesFrom(c)))
      .catch((e) => logger.debug("Listen context not read", { error: String(e) }));
    resumeApi
      .getStatus()
      .then((s) => alive.current && (setResume(s ?? null), setHasResume(!!s)))
      .catch(() => {});
    resumeApi
      .getAttachments()
      .then((list) => alive.current && setAttachments(Array.isArray(list) ? list : []))
      .catch(() => {});
    void refreshDocument();
    const stop = subscribe(() => pageEvents.onListenContextCleared(() => setPrefs(defaultPreferences)));
    return () => {
      alive.current = false;
      stop();
    };
  }, []);

  const choose = (name: PreferenceName, value: string) => {
    setPrefs((p) => ({ ...p, [name]: value }));
    realtimeApi.updateListenContext({ [name]: value }).catch((e) => logger.debug("Preference not stored", { error: String(e) }));
  };

  const upload = async (run: () => Promise<void>) => {
    setUploading(true);
    try {
      await run();
    } catch (e) {
      logger.error("❌ Upload failed", {}, e);
      if (alive.current) toast.error(rejectionText(e));
    } finally {
      if (alive.current) setUploading(false);
    }
  };
  const uploadResume = () =>
    upload(async () => {
      const stored = await resumeApi.pickAndUpload();
      if (!stored) return;
      const status = await resumeApi.getStatus().catch(() => stored);
      setResume(status ?? stored);
      setHasResume(true);
      await refreshDocument();
    });
  const uploadAttachment = () =>
    upload(async () => {
      const stored = await resumeApi.pickAndUploadAttachment();
      if (!stored) return;
      const list = await resumeApi.getAttachments().catch(() => [stored]);
      setAttachments(Array.isArray(list) ? list : [stored]);
      setChipsHidden(false);
      await refreshDocument();
    });
  const removeAttachment = async (id: number) => {
    try {
      await resumeApi.clearAttachment(id);
      setAttachments((list) => list.filter((a) => a.id !== id));
      await refreshDocument();
    } catch (e) {
      logger.error("❌ Attachment not removed", {}, e);
      toast.error(rejectionText(e));
    }
  };

  const apply = async () => {
    if (!pending) return;
    try {
      await realtimeApi.updateListenContext({ description: pending });
      toast.success(t("listen", "context.applied", "Context applied"));
    } catch (e) {
      logger.error("❌ Context apply failed", {}, e);
      toast.error(t("listen", "context_update_failed", "Context update failed"));
    }
  };
  const clear = async () => {
    try {
      await realtimeApi.clearListenContext();
      setPrefs(defaultPreferences);
      toast.success(t("listen", "context.cleared", "Context cleared"));
    } catch (e) {
      logger.error("❌ Context clear failed", {}, e);
      toast.error(t("listen", "context_clear_failed", "Context could not be cleared"));
    }
  };

  const resumeTip = resume ? t("settings", "resume_replace_btn", "Replace") : t("settings", "resume_upload_btn", "Upload resume");
  const addLabel = t("listen", "context.add_attachment", "Add attachment");
  const removeLabel = t("settings", "resume_remove_btn", "Remove");
  const clearLabel = t("listen", "context.clear_button", "Clear");

  const chips =
    !chipsHidden && attachments.length > 0 ? (
      <div className="rail-chips" data-testid="rail-attachments">
        {attachments.map((a) => (
          <span key={a.id} className="rail-chip" data-testid="rail-attachment">
            <FileIcon size={12} />
            <span className="rail-chip-name">{a.fileName}</span>
            <button type="button" className="rail-chip-remove" aria-label={removeLabel} title={removeLabel} onClick={() => void removeAttachment(a.id)}>
              <CrossIcon size={10} />
            </button>
          </span>
        ))}
      </div>
    ) : null;

  return (
    <section className="rail-panel rail-context" data-testid="rail-context">
      <PanelHeader title={t("listen", "context.title", "Context")} subtitle={t("listen", "context.subtitle", "Tell Listen what you are working on so its answers fit your situation.")}>
        <div className="rail-header-tools">
          <PreferencesPopover t={t} prefs={prefs} choose={choose} />
          <button type="button" className="rail-tool" title={clearLabel} disabled={isListening} data-testid="rail-context-clear" onClick={() => void clear()}>
            {clearLabel}
          </button>
        </div>
      </PanelHeader>
      <ContextSetupChat
        chat={chat}
        attachments={chips}
        inputStart={
          <button type="button" className="rail-tool rail-add" aria-label={addLabel} title={addLabel} disabled={uploading} data-testid="rail-add-attachment" onClick={() => void uploadAttachment()}>
            <PlusIcon />
          </button>
        }
        toolbar={
          <>
            <button type="button" className="rail-tool" title={resumeTip} aria-label={`CV: ${resumeTip}`} disabled={uploading} data-testid="rail-resume" data-stored={hasResume} onClick={() => void uploadResume()}>
              {hasResume ? <CheckIcon /> : <FileIcon />}
              <span>CV</span>
            </button>
            <LinkedInControl t={t} tc={tc} saved={linkedIn} setSaved={setLinkedIn} />
          </>
        }
        toolbarEnd={
          pending ? (
            <button type="button" className="rail-apply" data-testid="rail-apply" onClick={() => void apply()}>
              {t("listen", "context.apply_button", "Apply")}
            </button>
          ) : null
        }
      />
    </section>
  );
}
