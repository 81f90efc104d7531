// Markdown files imported as manual notes: the text becomes the note's HTML, the file name its title.
import { marked } from "marked";
import { notesService, type Note } from "../../../api/notes";
import { rejectionText } from "../../../api/errors";

export interface ImportResult {
  success: boolean;
  imported: number;
  errors: string[];
  notes: Note[];
}

// Accepted for later choices (default tags, metadata); nothing reads them yet.
export type ImportOptions = Record<string, unknown>;

export const getSupportedExtensions = (): string[] => [".md"];

export function isValidMarkdownFile(file: Pick<File, "name" | "type">): boolean {
  return file.name.toLowerCase().endsWith(".md") || file.type === "text/markdown";
}

export function titleFromFileName(name: string): string {
  return name.replace(/\.md$/i, "").trim() || "Untitled Note";
}

// GitHub-flavoured Markdown, where a single line break stays inside its paragraph.
export function markdownToHtml(text: string): string {
  return marked.parse(text, { gfm: true, breaks: false, async: false });
}

export function readFileAsText(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => (typeof reader.result === "string" ? resolve(reader.result) : reject(new Error("Failed to read file")));
    reader.onerror = () => reject(new Error("File reading error"));
    reader.readAsText(file, "utf-8");
  });
}

const failed = (e: unknown): ImportResult => ({ success: false, imported: 0, errors: [rejectionText(e) || "Unknown error"], notes: [] });

export async function importMarkdownContent(text: string, fileName = "imported-note.md", _options: ImportOptions = {}): Promise<ImportResult> {
  try {
    const note = await notesService.createManualNote(titleFromFileName(fileName), markdownToHtml(text));
    return { success: true, imported: 1, errors: [], notes: [note] };
  } catch (e) {
    return failed(e);
  }
}

export async function importMarkdownFile(file: File, options: ImportOptions = {}): Promise<ImportResult> {
  let text: string;
  try {
    text = await readFileAsText(file);
  } catch (e) {
    return failed(e);
  }
  return importMarkdownContent(text, file.name, options);
}

// One file after the other; a file that fails leaves its error and the others still import.
export async function importMultipleMarkdownFiles(files: readonly File[], options: ImportOptions = {}): Promise<ImportResult> {
  const total: ImportResult = { success: true, imported: 0, errors: [], notes: [] };
  for (const file of files) {
    const one = await importMarkdownFile(file, options);
    total.imported += one.imported;
    total.errors.push(...one.errors);
    total.notes.push(...one.notes);
  }
  total.success = total.errors.length === 0;
  return total;
}
