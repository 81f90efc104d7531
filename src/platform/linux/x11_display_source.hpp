#pragma once
#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "platform/display_source.hpp"

namespace dorv::platform::linux_impl {

// How the pixels of a capture came over: through a shared memory segment (MIT-SHM) or in the
// reply of a plain GetImage request.
enum class X11CaptureRoute { shared_memory, get_image };

// Screenshots over a connection of our own to the X server (never the toolkit's), one per job.
// Monitors come from XRandR, the primary output being the main display. Pixels come through
// shared memory where the server offers it and can reach our segment, else through GetImage.
class X11DisplaySource : public DisplaySource {
 public:
  // No name: the DISPLAY of the environment. Without shared memory every capture uses GetImage.
  explicit X11DisplaySource(std::optional<std::string> display_name = std::nullopt, bool shared_memory = true)
      : display_name_(std::move(display_name)), shared_memory_(shared_memory) {}
  Result<std::unique_ptr<DisplayConnection>> connect() override;

  // The route of the latest successful capture through any connection of this source.
  std::optional<X11CaptureRoute> last_route() const;

 private:
  std::optional<std::string> display_name_;
  bool shared_memory_;
  std::shared_ptr<std::atomic<int>> last_route_ = std::make_shared<std::atomic<int>>(-1);
};

}  // namespace dorv::platform::linux_impl
