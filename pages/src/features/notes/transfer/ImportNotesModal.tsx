import { useRef, useState, type DragEvent } from "react";
import { useI18n } from "../../../i18n/useI18n";
import { logger } from "../../../lib/logger";
import { useToast } from "../../../lib/toast";
import { importMultipleMarkdownFiles, isValidMarkdownFile } from "./markdownImporter";

// Markdown files dropped or picked become manual notes. Each new choice replaces the selection; files
// that are not Markdown are left out with a warning.
export function ImportNotesModal({ onClose, onImported }: { onClose: () => void; onImported: () => void | Promise<void> }) {
  const { t } = useI18n();
  const toast = useToast();
  const [files, setFiles] = useState<File[]>([]);
  const [importing, setImporting] = useState(false);
  const [over, setOver] = useState(false);
  const picker = useRef<HTMLInputElement>(null);

  const choose = (list: FileList | null) => {
    const all = [...(list ?? [])];
    const valid = all.filter(isValidMarkdownFile);
    const dropped = all.length - valid.length;
    if (dropped > 0) toast.warning(t("import", "invalid_files_ignored", "{count} file(s) ignored - unsupported format").replace("{count}", String(dropped)));
    setFiles(valid);
  };

  const onDrop = (e: DragEvent<HTMLDivElement>) => {
    e.preventDefault();
    setOver(false);
    choose(e.dataTransfer?.files ?? null);
  };

  const run = async () => {
    setImporting(true);
    const result = await importMultipleMarkdownFiles(files);
    logger.info("[ImportNotesModal] Import finished", { imported: result.imported, errors: result.errors });
    // The failures would otherwise go unseen: the dialog closes either way.
    if (result.errors.length > 0) toast.error(t("import", "import_error_message", "{errors} file(s) could not be imported").replace("{errors}", String(result.errors.length)));
    setImporting(false);
    onClose();
    await onImported();
  };

  return (
    <div className="notes-dialog-backdrop">
      <div className="notes-dialog notes-import" role="dialog" aria-modal="true" aria-label={t("import", "import_notes", "Import notes")} data-testid="import-dialog">
        <h3>{t("import", "import_notes", "Import notes")}</h3>
        <div
          className={over ? "notes-dropzone is-over" : "notes-dropzone"}
          data-testid="import-dropzone"
          onDragOver={(e) => {
            e.preventDefault();
            setOver(true);
          }}
          onDragLeave={() => setOver(false)}
          onDrop={onDrop}
        >
          <p>{t("import", "drag_files_here", "Drag Markdown files here")}</p>
          <p className="notes-muted">{t("import", "supported_formats", "Markdown files (.md)")}</p>
          <button type="button" onClick={() => picker.current?.click()}>
            {t("import", "choose_files", "Choose files")}
          </button>
          <input
            ref={picker}
            type="file"
            accept=".md"
            multiple
            hidden
            data-testid="import-picker"
            onChange={(e) => {
              choose(e.currentTarget.files);
              e.currentTarget.value = "";
            }}
          />
        </div>
        <p data-testid="import-count">
          {t("import", "selected_files", "Selected files")}: {files.length}
        </p>
        <div className="notes-dialog-buttons">
          <button type="button" disabled={importing} onClick={onClose}>
            {t("notes", "cancel", "Cancel")}
          </button>
          <button type="button" className="is-primary" disabled={files.length === 0 || importing} data-testid="import-run" onClick={() => void run()}>
            {importing ? t("import", "importing", "Importing...") : t("import", "import", "Import")}
          </button>
        </div>
      </div>
    </div>
  );
}
