import { maskError, maskText, maskValue } from "./mask";

export enum LogLevel {
  ERROR = 0,
  WARN = 1,
  INFO = 2,
  DEBUG = 3,
  TRACE = 4,
}

export interface LogEntry {
  timestamp: string;
  level: LogLevel;
  message: string;
  context?: unknown;
  error?: unknown;
}

const KEEP = 1000;

function isPlainObject(v: unknown): v is Record<string, unknown> {
  return typeof v === "object" && v !== null && Object.getPrototypeOf(v) === Object.prototype;
}

export class PageLogger {
  private level: LogLevel = LogLevel.TRACE;
  private entries: LogEntry[] = [];

  setLogLevel(level: LogLevel): void {
    this.level = level;
    this.info(`Log level changed to ${LogLevel[level]}`);
  }

  error(message: unknown, context?: unknown, error?: unknown): void {
    this.write(LogLevel.ERROR, message, context, error);
  }
  warn(message: unknown, context?: unknown): void {
    this.write(LogLevel.WARN, message, context);
  }
  info(message: unknown, context?: unknown): void {
    this.write(LogLevel.INFO, message, context);
  }
  debug(message: unknown, context?: unknown): void {
    this.write(LogLevel.DEBUG, message, context);
  }
  trace(message: unknown, context?: unknown): void {
    this.write(LogLevel.TRACE, message, context);
  }

  perf(name: string, ms: number, context?: unknown): void {
    const text = `${name} completed in ${ms.toFixed(2)}ms`;
    if (ms > 1000) this.warn(`Slow operation: ${text}`, context);
    else this.debug(text, context);
  }

  getRecentLogs(count = 100): LogEntry[] {
    return this.entries.slice(-count);
  }
  exportLogs(): string {
    return JSON.stringify(this.entries, null, 2);
  }
  clearLogs(): void {
    this.entries = [];
  }

  private write(level: LogLevel, message: unknown, context?: unknown, error?: unknown): void {
    const text = maskText(String(message));
    const ctx = context === undefined ? undefined : maskValue(isPlainObject(context) ? context : { data: context });
    const err = error === undefined ? undefined : error instanceof Error ? maskError(error) : maskValue(error);
    const entry: LogEntry = { timestamp: new Date().toISOString(), level, message: text };
    if (ctx !== undefined) entry.context = ctx;
    if (err !== undefined) entry.error = err;
    this.entries.push(entry);
    if (this.entries.length > KEEP) this.entries.splice(0, this.entries.length - KEEP);
    if (level > this.level) return;
    const line = `[${entry.timestamp}] ${LogLevel[level]}: ${text}`;
    try {
      switch (level) {
        case LogLevel.ERROR:
          console.error(line, ctx ?? "", err);
          break;
        case LogLevel.WARN:
          console.warn(line, ctx ?? "");
          break;
        case LogLevel.INFO:
          console.log(line, ctx ?? "");
          break;
        case LogLevel.DEBUG:
          (console.debug ?? console.log)(line, ctx ?? "");
          break;
        default:
          (console.trace ?? console.debug)(line, ctx ?? "");
      }
    } catch {
      // a console that fails must not take the page with it
    }
  }
}

export const logger = new PageLogger();
