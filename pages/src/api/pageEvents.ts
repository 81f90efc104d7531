// Signals between pages; none crosses the back end's logic.
import { emit, emitTo, listen } from "../bridge/ipc";

export const pageEvents = {
  emit,
  emitTo,
  listen,
};
