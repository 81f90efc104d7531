import { invoke } from "../bridge/ipc";

export const captureApi = {
  captureScreen: () => invoke<string>("capture_screen"),
};
