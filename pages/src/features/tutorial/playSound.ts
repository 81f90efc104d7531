// One short sound, on an element of its own so that quick presses overlap instead of cutting each
// other off. A refused playback (no user gesture yet, no audio device) is not an error here.
export function playSound(address: string, volume = 1): void {
  try {
    const audio = new Audio();
    audio.preload = "auto";
    audio.src = address;
    audio.volume = volume;
    audio.currentTime = 0;
    const playing = audio.play();
    if (playing && typeof playing.catch === "function") playing.catch(() => {});
  } catch {
    // no audio in this page
  }
}
