#pragma once
// One-shot timers of the main loop. Those still pending when this goes are removed from the loop,
// so none can run after its owner is gone.
#include <glib.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <set>

namespace dorv::shell::gtk {

class MainLoopTimers {
 public:
  MainLoopTimers() = default;
  MainLoopTimers(const MainLoopTimers&) = delete;
  MainLoopTimers& operator=(const MainLoopTimers&) = delete;
  ~MainLoopTimers();  // main thread
  void add(std::chrono::milliseconds delay, std::function<void()> job);

 private:
  struct Pending;
  static gboolean fire(gpointer pending);
  std::mutex mutex_;
  std::set<guint> sources_;
};

}  // namespace dorv::shell::gtk
