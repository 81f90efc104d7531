import { useState } from "react";

// A looping showcase video from the media host. Without an address, or once it fails to load, a
// still frame stands in; nothing waits on the video.
export function ShowcaseVideo({ src, name }: { src: string; name: string }) {
  const [failed, setFailed] = useState(false);
  if (!src || failed)
    return (
      <div className="tutorial-video still" data-testid={`tutorial-video-${name}`} data-state="still" aria-hidden="true">
        <span className="tutorial-video-glow" />
      </div>
    );
  return (
    <video
      className="tutorial-video"
      data-testid={`tutorial-video-${name}`}
      data-state="video"
      src={src}
      muted
      loop
      autoPlay
      playsInline
      preload="auto"
      aria-hidden="true"
      onError={() => setFailed(true)}
    />
  );
}
