/*
 * Runs each job once on the GLib main loop after its delay. add gives GLib a Pending that owns the
 * job; once fire returns, or the destructor removes the source, GLib deletes it. The mutex guards
 * sources_, the ids of the timers still waiting.
 */
#include "shell/gtk/main_loop_timers.hpp"

#include <algorithm>

#include "core/log.hpp"

namespace dorv::shell::gtk {

struct MainLoopTimers::Pending {
  MainLoopTimers* owner;
  guint source = 0;
  std::function<void()> job;
};

void MainLoopTimers::add(std::chrono::milliseconds delay, std::function<void()> job) {
  auto* pending = new Pending{this, 0, std::move(job)};
  // Held until the id is known: a timer of 0 ms may fire on the main thread at once.
  std::lock_guard lock(mutex_);
  pending->source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<std::chrono::milliseconds::rep>(delay.count(), 0)),
      &MainLoopTimers::fire, pending, [](gpointer p) { delete static_cast<Pending*>(p); });
  sources_.insert(pending->source);
}

gboolean MainLoopTimers::fire(gpointer data) {
  auto* pending = static_cast<Pending*>(data);
  {
    std::lock_guard lock(pending->owner->mutex_);
    // The id goes before the job runs, so a destructor started from the job does not remove the
    // source now ending.
    pending->owner->sources_.erase(pending->source);
  }
  try {
    pending->job();
  } catch (const std::exception& e) {
    log::error("app_lib", "a main-thread job failed: {}", e.what());
  }
  return G_SOURCE_REMOVE;
}

MainLoopTimers::~MainLoopTimers() {
  std::set<guint> left;
  {
    std::lock_guard lock(mutex_);
    left.swap(sources_);
  }
  // Outside the lock: removal deletes the jobs and their captures right here.
  for (guint source : left) g_source_remove(source);
}

}  // namespace dorv::shell::gtk
