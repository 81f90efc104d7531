// Loaded on first use: only the settings and listen-rail pages upload documents.
import { invoke } from "../bridge/ipc";

export interface ResumeStatus {
  fileName: string;
  updatedAt: number;
  thumbnail: string | null;
}

export interface ContextAttachment {
  id: number;
  fileName: string;
  updatedAt: number;
  thumbnail: string | null;
}

const pickerOptions = { multiple: false, filters: [{ name: "Resume or context document", extensions: ["pdf", "docx"] }] };

async function pick(): Promise<string | null> {
  const picked = await invoke<string | string[] | null>("plugin:dialog|open", pickerOptions);
  if (Array.isArray(picked)) return picked[0] ?? null;
  return picked ?? null;
}

export const resumeApi = {
  async pickAndUpload(): Promise<ResumeStatus | null> {
    const filePath = await pick();
    return filePath ? invoke<ResumeStatus>("upload_resume", { filePath }) : null;
  },
  async pickAndUploadAttachment(): Promise<ContextAttachment | null> {
    const filePath = await pick();
    return filePath ? invoke<ContextAttachment>("upload_context_attachment", { filePath }) : null;
  },
  getStatus: () => invoke<ResumeStatus | null>("get_resume_status"),
  getContext: () => invoke<string | null>("get_resume_context"),
  clear: () => invoke<void>("clear_resume"),
  getAttachments: () => invoke<ContextAttachment[]>("get_context_attachments"),
  clearAttachment: (attachmentId: number) => invoke<void>("clear_context_attachment", { attachmentId }),
};
