import { useCallback } from "react";
import { appInfoApi } from "../../../api/app";
import { useI18n } from "../../../i18n/useI18n";
import { trackEvent } from "../../../lib/analytics";
import { logger } from "../../../lib/logger";
import { useToast } from "../../../lib/toast";
import { mailLink, plainText, printDocument, type ExportNote } from "./noteExport";

// The Markdown converter is fetched the first time it may be needed (the export menu opens), not with the list.
export const loadMarkdown = () => import("./noteMarkdown");

export function useNoteExport() {
  const { t } = useI18n();
  const toast = useToast();

  const copyContent = useCallback(
    async (html: string) => {
      try {
        await navigator.clipboard.writeText(plainText(html));
        toast.success(t("notes", "content_copied", "Content copied to clipboard"));
      } catch (e) {
        logger.error("[useNoteExport] Copy failed:", {}, e);
        toast.error(t("notes", "copy_error", "Copy failed"));
      }
    },
    [t, toast],
  );

  const copyAsMarkdown = useCallback(
    async (note: ExportNote) => {
      try {
        const { markdownText } = await loadMarkdown();
        await navigator.clipboard.writeText(markdownText(note));
        trackEvent("notes.exported", { format: "markdown" });
        toast.success(t("notes", "markdown_copied", "Markdown copied to clipboard"));
      } catch (e) {
        logger.error("[useNoteExport] Markdown copy failed:", {}, e);
        toast.error(t("notes", "markdown_error", "Markdown copy failed"));
      }
    },
    [t, toast],
  );

  const exportPDF = useCallback(
    async (note: ExportNote) => {
      let frame: HTMLIFrameElement | null = null;
      const remove = () => {
        window.removeEventListener("afterprint", remove);
        frame?.remove();
        frame = null;
      };
      try {
        frame = document.createElement("iframe");
        // Never scripts: the two tokens let the page reach the frame and the frame open the print dialog.
        frame.setAttribute("sandbox", "allow-same-origin allow-modals");
        frame.style.cssText = "position:fixed;width:0;height:0;border:0;inset-inline-end:0;bottom:0";
        frame.dataset.testid = "print-frame";
        document.body.appendChild(frame);
        const doc = frame.contentDocument;
        if (!doc) {
          remove();
          toast.error(t("notes", "pdf_error", "PDF export failed"));
          return;
        }
        doc.open();
        doc.write(printDocument(note));
        doc.close();
        const win = frame.contentWindow;
        win?.addEventListener("afterprint", remove);
        // WebKitGTK tells the end of a frame's printing to the top window, not to the frame's.
        window.addEventListener("afterprint", remove);
        setTimeout(remove, 60_000);
        setTimeout(() => {
          try {
            win?.focus();
            win?.print();
          } catch (e) {
            logger.error("[useNoteExport] Print failed:", {}, e);
            remove();
          }
        }, 150);
        trackEvent("notes.exported", { format: "pdf" });
      } catch (e) {
        logger.error("[useNoteExport] PDF export failed:", {}, e);
        remove();
        trackEvent("notes.export_failed", { format: "pdf", reason: "error" });
        toast.error(t("notes", "pdf_error", "PDF export failed"));
      }
    },
    [t, toast],
  );

  const sendByEmail = useCallback(
    async (note: ExportNote) => {
      try {
        await appInfoApi.openExternal(mailLink(note));
        trackEvent("notes.exported", { format: "email" });
        toast.success(t("notes", "email_opened", "Email opened"));
      } catch (e) {
        logger.error("[useNoteExport] Email failed:", {}, e);
        toast.error(t("notes", "email_send_error", "Email could not be sent"));
      }
    },
    [t, toast],
  );

  return { copyContent, copyAsMarkdown, exportPDF, sendByEmail };
}
