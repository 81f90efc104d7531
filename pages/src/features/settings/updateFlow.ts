// The App Updates card: a check, then a download with its progress, then the restart notice.
import { useEffect, useRef, useState } from "react";
import { rejectionText } from "../../api/errors";
import { updaterApi } from "../../api/updater";
import { subscribe } from "../../api/core";

export type UpdatePhase = "idle" | "checking" | "available" | "current" | "downloading" | "ready";

export interface UpdateState {
  phase: UpdatePhase;
  version: string;
  percent: number;
  // The failure's own text, or "" for the card's generic one; null without a failure.
  error: string | null;
  // Which step failed, for the generic text.
  failedStep: "check" | "download" | null;
}

const initial: UpdateState = { phase: "idle", version: "", percent: 0, error: null, failedStep: null };

export function useUpdateFlow() {
  const [state, setState] = useState<UpdateState>(initial);
  const phase = useRef<UpdatePhase>("idle");
  phase.current = state.phase;

  useEffect(() => {
    const stops = [
      subscribe(() =>
        updaterApi.onProgress((percent) => {
          if (phase.current === "downloading") setState((s) => ({ ...s, percent }));
        }),
      ),
      subscribe(() => updaterApi.onReady(() => setState((s) => (s.phase === "downloading" ? { ...s, phase: "ready", percent: 100 } : s)))),
    ];
    return () => stops.forEach((stop) => stop());
  }, []);

  async function check(): Promise<void> {
    setState({ ...initial, phase: "checking" });
    try {
      const answer = await updaterApi.checkForUpdate();
      if (answer?.available) setState({ ...initial, phase: "available", version: String(answer.version ?? "") });
      else setState({ ...initial, phase: "current" });
    } catch (e) {
      setState({ ...initial, error: rejectionText(e), failedStep: "check" });
    }
  }

  async function download(): Promise<void> {
    setState((s) => ({ ...s, phase: "downloading", percent: 0, error: null, failedStep: null }));
    try {
      await updaterApi.installUpdate();
      setState((s) => (s.phase === "downloading" ? { ...s, phase: "ready", percent: 100 } : s));
    } catch (e) {
      setState((s) => ({ ...s, phase: "available", error: rejectionText(e), failedStep: "download" }));
    }
  }

  return { state, check, download };
}
