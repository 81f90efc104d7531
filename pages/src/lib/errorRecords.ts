// What the window error boundary keeps of a crash, and its report.
import { reportException } from "./analytics";
import { logger } from "./logger";

export interface ErrorRecord {
  id: string;
  type: "unknown";
  severity: "critical";
  message: string;
  originalError: unknown;
  context: { componentStack?: string; errorBoundary: true };
  timestamp: number;
  stack?: string;
}

const KEEP = 50;
const MAX_AGE_MS = 3_600_000;
export const CLEANUP_EVERY_MS = 300_000;

let records: ErrorRecord[] = [];

export function errorRecords(): readonly ErrorRecord[] {
  return records;
}

export function dropOldRecords(now = Date.now()): void {
  records = records.filter((r) => now - r.timestamp <= MAX_AGE_MS);
}

export function startErrorRecordCleanup(): () => void {
  const timer = setInterval(() => dropOldRecords(), CLEANUP_EVERY_MS);
  return () => clearInterval(timer);
}

export function recordCriticalError(error: Error, componentStack?: string, now = Date.now()): ErrorRecord {
  const record: ErrorRecord = {
    id: `error_${now}_${Math.random().toString(36).slice(2, 11).padEnd(9, "0")}`,
    type: "unknown",
    severity: "critical",
    message: `Erreur critique: ${error.message}`,
    originalError: error,
    context: { componentStack, errorBoundary: true },
    timestamp: now,
    stack: error.stack,
  };
  records = [record, ...records].slice(0, KEEP);
  try {
    console.groupCollapsed?.(`💀 [UNKNOWN] ${record.message}`);
    logger.debug("error record", { id: record.id, severity: record.severity, time: new Date(now).toISOString(), context: record.context, stack: record.stack });
    console.groupEnd?.();
  } catch {
    // console groups are a nicety
  }
  logger.error("Critical error reported:", { id: record.id }, error);
  reportException(error, { errorId: record.id, errorType: record.type, severity: record.severity, context: record.context }).catch((e) =>
    logger.warn("Failed to report to PostHog:", { error: String(e) }),
  );
  return record;
}
