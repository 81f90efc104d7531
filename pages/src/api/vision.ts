import { invoke } from "../bridge/ipc";

// The answer streams back through the chat stream's events, to the asking window only.
export const streamVisionChat = (prompt: string, imageData: string, token: string) => invoke<void>("stream_vision_chat", { prompt, imageData, token });
