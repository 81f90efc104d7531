import { invoke } from "../bridge/ipc";
import { cmd, on, onBare } from "./core";

export const realtimeApi = {
  // The Listen page passes no context, so the stored listen context applies on the back end.
  startSession: (token: string, context: unknown, audioSource: string) => {
    const args: Record<string, unknown> = { token, audioSource };
    if (context !== undefined && context !== null) args.context = context;
    return invoke<void>("start_realtime_session", args);
  },
  stopSession: cmd("stop_realtime_session"),
  pause: cmd("pause_realtime_session"),
  resume: cmd("resume_realtime_session"),
  sendAudioChunk: (audioBase64: string) => invoke<void>("send_audio_chunk", { audioBase64 }),
  getListenContext: () => invoke<Record<string, unknown>>("get_listen_context"),
  updateListenContext: (context: Record<string, unknown>) => invoke<void>("update_listen_context", { context }),
  setListenContext: (context: Record<string, unknown>) => invoke<void>("set_listen_context", { context }),
  clearListenContext: cmd("clear_listen_context"),
  setPreferredLanguage: (language: string) => invoke<void>("set_preferred_language", { language }),
  getRecentTranscript: () => invoke<string[]>("get_recent_transcript"),
  onConnected: onBare("realtime:connected"),
  onDisconnected: onBare("realtime:disconnected"),
  onMicLevel: on<number>("realtime:mic-level"),
  onMicNoSignal: onBare("realtime:mic-no-signal"),
  onMicCaptureFailed: onBare("realtime:mic-capture-failed"),
  onSystemAudioNoSignal: onBare("realtime:system-audio-no-signal"),
  onSystemAudioCaptureDied: onBare("realtime:system-audio-capture-died"),
  onTranscriptDelta: on<unknown>("realtime:transcript-delta"),
  onTranscriptFinal: on<{ text: string; isFinal: true }>("realtime:transcript-final"),
  onQuestionPromoted: on<{ question: string; priority: unknown }>("realtime:question-promoted"),
  onAnswerStart: on<{ question: string }>("realtime:answer-start"),
  onAnswerChunk: on<{ accumulated: string; question: string }>("realtime:answer-chunk"),
  onAnswerEnd: on<{ answer: string; question: string }>("realtime:answer-end"),
  onAnswerError: on<string>("realtime:answer-error"),
  onAnswerInterrupted: onBare("realtime:answer-interrupted"),
  onResponseDelta: on<unknown>("realtime:response-delta"),
  onResponseDone: on<unknown>("realtime:response-done"),
  onDebugMetrics: on<{ sttMs: number; firstTokenMs: number; totalAnswerMs: number; updatedAt: number }>("realtime:debug-metrics"),
};
