// The rail's ties to its own window and to the shell, for the view; the rules take them as arguments.
import { appInfoApi } from "../../api/app";
import { pageEvents } from "../../api/pageEvents";
import { currentWindow, windowApi } from "../../api/windows";
import { animateWindowResize, type ResizeEnv } from "./animateWindowResize";
import type { RailDeps } from "./listenRail";

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

let platform: Promise<string> | null = null;

export const shellResizeEnv: ResizeEnv = {
  platform: () => (platform ??= appInfoApi.getPlatform().then(String, () => "unknown")),
  outerSize: () => currentWindow.outerSize(),
  outerPosition: () => currentWindow.outerPosition(),
  scaleFactor: () => currentWindow.scaleFactor(),
  setFrameAtomic: (step) => windowApi.setWindowFrameAtomic(step),
  setSize: (width, height) => currentWindow.setSize(width, height),
  setPosition: (x, y) => currentWindow.setPosition(x, y),
  now: () => performance.now(),
  nextFrame: (run) => void requestAnimationFrame(() => run()),
  sleep,
};

export const shellRailDeps: RailDeps = {
  targetRect: (content) => windowApi.getListenRailTargetRect(content),
  animate: (width, height, options) => animateWindowResize(width, height, options, shellResizeEnv),
  setSize: (width, height) => currentWindow.setSize(width, height),
  setPosition: (x, y) => currentWindow.setPosition(x, y),
  sendContextVisibility: (visible) => pageEvents.sendContextVisibility(visible),
  sleep,
};
