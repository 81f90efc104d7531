// One final transcript segment as the pages keep it (page memory only), and its grouping into bubbles.
export interface TranscriptEntry {
  id: string;
  text: string;
  source: "user" | "remote";
  timestamp: number;
}

// The events carry no speaker, so every segment is recorded as the user's.
export function makeTranscriptEntry(text: string, now: number = Date.now(), source: TranscriptEntry["source"] = "user"): TranscriptEntry {
  const suffix = Math.random().toString(36).slice(2, 7).padEnd(5, "0");
  return { id: `${now}-${suffix}`, text, source, timestamp: now };
}

export const SYSTEM_JOIN_MS = 3500;

// With the computer's audio a pause of more than 3.5 s starts a new bubble; with the microphone
// consecutive segments of one source always join. The entries handed in are never changed.
export function groupTranscript(entries: readonly TranscriptEntry[], audioSource: string): TranscriptEntry[] {
  const groups: TranscriptEntry[] = [];
  for (const entry of entries) {
    const last = groups[groups.length - 1];
    const joins = last !== undefined && last.source === entry.source && (audioSource !== "system" || entry.timestamp - last.timestamp <= SYSTEM_JOIN_MS);
    if (joins) groups[groups.length - 1] = { ...last, text: `${last.text} ${entry.text}`.trim(), timestamp: entry.timestamp };
    else groups.push({ ...entry });
  }
  return groups;
}

// "USER: text" lines, the form the note generation reads.
export function transcriptText(entries: readonly TranscriptEntry[]): string {
  return entries.map((e) => `${e.source === "remote" ? "REMOTE" : "USER"}: ${e.text}`).join("\n");
}
