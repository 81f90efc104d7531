/*
 * Runs a shell and its windows wholly in memory: operations change plain fields and leave entries
 * in a trace, and chosen operations can be made to fail. Nothing runs by itself: posted jobs wait
 * for pump and timers for advance, which moves a simulated clock. Windows report their operations
 * to the shell that built them, and the shell holds them by label until they are closed or
 * destroyed. Each object guards its state with its own mutex, which is released before handlers,
 * jobs or child windows are called, since these may call back in.
 */
#include "shell/fake/fake_shell.hpp"

namespace dorv::shell::fake {

// Takes the logical numbers of the spec as pixels, which is right at scale 1; build_window
// overwrites them for another default scale.
FakeWindow::FakeWindow(FakeShell& shell, WindowSpec spec) : shell_(shell), spec_(std::move(spec)) {
  visible_ = spec_.visible;
  size_ = {static_cast<std::uint32_t>(spec_.width), static_cast<std::uint32_t>(spec_.height)};
  if (spec_.position) position_ = {static_cast<std::int32_t>(spec_.position->x), static_cast<std::int32_t>(spec_.position->y)};
  always_on_top_ = spec_.always_on_top;
}

// The entry is written before the failure is looked up, so a failed operation shows in the trace
// too, as in "main:size(800x600)". Callers run this first and return on failure, which leaves
// their state unchanged.
Status FakeWindow::record(const std::string& op, const std::string& detail) {
  shell_.note(spec_.label + ":" + op + (detail.empty() ? "" : "(" + detail + ")"));
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find(op); it != failures_.end()) return fail(it->second);
  return ok();
}

Status FakeWindow::show() {
  TRY(record("show"));
  {
    std::lock_guard lock(mutex_);
    visible_ = true;
  }
  // Runs after visible_ is set and with the lock released; each child's own show in turn brings
  // back the children hidden with it.
  children_.show_hidden();
  return ok();
}
Status FakeWindow::hide() {
  TRY(record("hide"));
  std::shared_ptr<FakeWindow> parent;
  {
    std::lock_guard lock(mutex_);
    visible_ = false;
    // The strong reference keeps the parent alive for the call below, made once this window's lock
    // is released.
    parent = parent_.lock();
  }
  children_.hide_all();
  // A child hidden on its own must not return with its parent. When the parent is the one hiding
  // it, this erases nothing lasting, because hide_all records the labels after all its hides.
  if (parent) parent->children_.forget_hidden(label());
  return ok();
}
Status FakeWindow::close() {
  TRY(record("close"));
  // This event carries no refusal flag, so the window is removed whatever the handlers do. It is
  // fired before the removal, while the label can still be looked up.
  fire({WindowEventKind::close_requested});
  shell_.remove_window(spec_.label);
  return ok();
}
// Unlike close, this lets a handler keep the window open by setting the flag it is given. The flag
// is a local variable, so it must be set before the handler returns. The trace shows "close" in
// both cases.
Status FakeWindow::close_by_window_manager() {
  TRY(record("close"));
  bool refused = false;
  fire({WindowEventKind::close_requested, &refused});
  if (!refused) shell_.remove_window(spec_.label);
  return ok();
}
// Removes the window without firing close_requested, so handlers are neither told nor asked.
Status FakeWindow::destroy() {
  TRY(record("destroy"));
  shell_.remove_window(spec_.label);
  return ok();
}
Status FakeWindow::set_focus() { return record("focus"); }
Status FakeWindow::set_size(PhysicalSize size) {
  TRY(record("size", std::to_string(size.width) + "x" + std::to_string(size.height)));
  bool changed;
  {
    std::lock_guard lock(mutex_);
    // Setting the size it already has still leaves a trace entry and succeeds, but fires no event.
    changed = size_ != size;
    size_ = size;
  }
  // As the real shell does once the window's frame has changed.
  if (changed) fire({WindowEventKind::resized});
  return ok();
}
Status FakeWindow::set_position(PhysicalPosition position) {
  TRY(record("position", std::to_string(position.x) + "," + std::to_string(position.y)));
  bool changed;
  {
    std::lock_guard lock(mutex_);
    changed = position_ != position;
    position_ = position;
  }
  // Called even when the position is unchanged, which puts the children back at their offsets. The
  // new position is already stored, as the children read it to work out their offsets.
  moved_to(position);
  if (changed) fire({WindowEventKind::moved});
  return ok();
}

// Moves this window's children along, then updates its own offset in its parent. With the parent
// at (100,50) and this window now at (300,200), the offset is (200,150). If the parent moved by 10
// and pulled this window along by 10, the difference comes out the same, so the offset survives
// the round trip.
void FakeWindow::moved_to(PhysicalPosition position) {
  children_.follow(position);
  std::shared_ptr<FakeWindow> parent;
  {
    std::lock_guard lock(mutex_);
    parent = parent_.lock();
  }
  if (!parent) return;
  auto at = parent->position();
  parent->children_.set_offset(label(), {position.x - at.x, position.y - at.y});
}

Status FakeWindow::set_frame(PhysicalPosition position, PhysicalSize size) {
  TRY(record("frame", std::to_string(position.x) + "," + std::to_string(position.y) + " " +
                          std::to_string(size.width) + "x" + std::to_string(size.height)));
  bool moved, resized;
  {
    std::lock_guard lock(mutex_);
    moved = position_ != position;
    resized = size_ != size;
    // Both fields change under one lock before either event fires, so a handler of the moved event
    // already sees the new size.
    position_ = position;
    size_ = size;
  }
  moved_to(position);
  if (moved) fire({WindowEventKind::moved});
  if (resized) fire({WindowEventKind::resized});
  return ok();
}

Status FakeWindow::attach_child(const WindowPtr& child) {
  // The cast gives null for a null child as well as for a window of another kind. Such a child, or
  // the window itself, is refused before anything is recorded.
  auto fake = std::dynamic_pointer_cast<FakeWindow>(child);
  if (!fake || fake.get() == this) return fail("cannot attach that window");
  TRY(record("attach", child->label()));
  std::shared_ptr<FakeWindow> old;
  {
    std::lock_guard lock(fake->mutex_);
    old = fake->parent_.lock();
    // A window has at most one parent, so this replaces the old link, and the old parent's list is
    // corrected after the lock is released.
    fake->parent_ = weak_from_this();
  }
  if (old && old.get() != this) old->children_.detach(child->label());
  auto at = position();
  auto child_at = fake->position();
  // The current distance becomes the offset: a parent at (100,100) and a child at (150,80) give
  // (50,-20). Attaching again to the same parent just refreshes it.
  children_.attach(child, {child_at.x - at.x, child_at.y - at.y});
  return ok();
}

Status FakeWindow::detach_child(const WindowPtr& child) {
  TRY(record("detach", child->label()));
  // A window that is not a child of this one keeps its parent link, which may belong to another
  // window; the call still succeeds.
  if (!children_.detach(child->label())) return ok();
  if (auto fake = std::dynamic_pointer_cast<FakeWindow>(child)) {
    std::lock_guard lock(fake->mutex_);
    fake->parent_.reset();
  }
  return ok();
}

std::vector<std::string> FakeWindow::child_labels() { return children_.labels(); }
Status FakeWindow::set_ignore_cursor_events(bool ignore) {
  TRY(record("ignore_cursor", ignore ? "true" : "false"));
  std::lock_guard lock(mutex_);
  ignore_cursor_ = ignore;
  return ok();
}
Status FakeWindow::set_always_on_top(bool on_top) {
  TRY(record("always_on_top", on_top ? "true" : "false"));
  std::lock_guard lock(mutex_);
  always_on_top_ = on_top;
  return ok();
}
Status FakeWindow::set_focusable(bool focusable) { return record("focusable", focusable ? "true" : "false"); }
Status FakeWindow::set_transparent_background() { return record("transparent"); }
Status FakeWindow::make_panel() {
  TRY(record("panel"));
  std::lock_guard lock(mutex_);
  // A panel is modelled as these two flags, and set_sticky or set_always_on_top can change either
  // one afterwards.
  sticky_ = true;
  always_on_top_ = true;
  return ok();
}
Status FakeWindow::set_sticky(bool sticky) {
  TRY(record("sticky", sticky ? "true" : "false"));
  std::lock_guard lock(mutex_);
  sticky_ = sticky;
  return ok();
}
Status FakeWindow::set_background_color(Rgba color) {
  TRY(record("background"));
  std::lock_guard lock(mutex_);
  background_ = color;
  return ok();
}

// This and the following queries look up failures directly instead of through record, so reading
// state leaves no trace entry.
Result<PhysicalPosition> FakeWindow::outer_position() {
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find("outer_position"); it != failures_.end()) return fail(it->second);
  return position_;
}
Result<PhysicalSize> FakeWindow::inner_size() {
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find("inner_size"); it != failures_.end()) return fail(it->second);
  return size_;
}
// Gives the same value as inner_size: these windows have no border or title bar.
Result<PhysicalSize> FakeWindow::outer_size() {
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find("outer_size"); it != failures_.end()) return fail(it->second);
  return size_;
}
Result<double> FakeWindow::scale_factor() {
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find("scale_factor"); it != failures_.end()) return fail(it->second);
  return scale_;
}
Result<bool> FakeWindow::is_visible() {
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find("is_visible"); it != failures_.end()) return fail(it->second);
  return visible_;
}
Result<std::optional<Monitor>> FakeWindow::current_monitor() {
  std::lock_guard lock(mutex_);
  if (auto it = failures_.find("current_monitor"); it != failures_.end()) return fail(it->second);
  // A monitor set on this window wins; otherwise the shell's primary one is given, which may
  // itself be absent.
  if (monitor_) return monitor_;
  return shell_.primary_monitor();
}

void FakeWindow::on_window_event(std::function<void(const WindowEvent&)> handler) {
  std::lock_guard lock(mutex_);
  handlers_.push_back(std::move(handler));
}

// Calls a copy of the handler list, so one added by a running handler first hears the next event.
// The page event goes out after all the handlers have returned.
void FakeWindow::fire(WindowEvent event) {
  std::vector<std::function<void(const WindowEvent&)>> handlers;
  {
    std::lock_guard lock(mutex_);
    handlers = handlers_;
  }
  for (auto& h : handlers) h(event);
  emit_window_page_event(shell_, *this, event.kind);
}

// The name must be the one the operation records, such as "size" for set_size, or the query's own
// name, such as "inner_size". The failure repeats on each call, and setting it again replaces the
// message.
void FakeWindow::fail_operation(const std::string& op, std::string error) {
  std::lock_guard lock(mutex_);
  failures_[op] = std::move(error);
}
bool FakeWindow::visible() const {
  std::lock_guard lock(mutex_);
  return visible_;
}
bool FakeWindow::ignores_cursor() const {
  std::lock_guard lock(mutex_);
  return ignore_cursor_;
}
PhysicalPosition FakeWindow::position() const {
  std::lock_guard lock(mutex_);
  return position_;
}
PhysicalSize FakeWindow::size() const {
  std::lock_guard lock(mutex_);
  return size_;
}
void FakeWindow::set_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  monitor_ = std::move(monitor);
}
void FakeWindow::set_scale(double scale) {
  std::lock_guard lock(mutex_);
  scale_ = scale;
}
bool FakeWindow::sticky() const {
  std::lock_guard lock(mutex_);
  return sticky_;
}
bool FakeWindow::always_on_top() const {
  std::lock_guard lock(mutex_);
  return always_on_top_;
}
std::optional<Rgba> FakeWindow::background() const {
  std::lock_guard lock(mutex_);
  return background_;
}
std::optional<std::string> FakeWindow::parent_label() const {
  std::lock_guard lock(mutex_);
  // Gives no label once the parent object is gone, since the link is weak.
  if (auto p = parent_.lock()) return p->label();
  return std::nullopt;
}

// The thread that constructs the shell counts as the main thread from then on.
FakeShell::FakeShell() : main_thread_(std::this_thread::get_id()) {
  Monitor m;
  m.name = "fake-0";
  m.size = {1920, 1080};
  m.work_size = {1920, 1080};
  primary_ = m;
}

WindowPtr FakeShell::window(std::string_view label) {
  std::lock_guard lock(mutex_);
  auto it = windows_.find(label);
  if (it == windows_.end()) return nullptr;
  return it->second;
}

std::vector<std::string> FakeShell::window_labels() {
  std::lock_guard lock(mutex_);
  std::vector<std::string> out;
  for (auto& [label, _] : windows_) out.push_back(label);
  return out;
}

Result<WindowPtr> FakeShell::build_window(const WindowSpec& spec) {
  // Noted before the checks, so refused builds appear in the trace as well. A bad label is
  // reported first, then a planned failure, then a duplicate label.
  note("build:" + spec.label);
  TRY(check_window_label(spec.label));
  std::lock_guard lock(mutex_);
  if (auto it = build_failures_.find(spec.label); it != build_failures_.end()) return fail(it->second);
  if (windows_.contains(spec.label)) return fail("a window with label `" + spec.label + "` already exists");
  auto w = std::make_shared<FakeWindow>(*this, spec);
  // A new window gets the scale of the screen it opens on; its spec is in logical pixels.
  if (default_scale_ != 1.0) {
    w->set_scale(default_scale_);
    // At a default scale of 1.5, a spec of 800 by 600 gives 1200 by 900 pixels. The fields are
    // written directly, so building adds no size or position entries and fires no events.
    w->size_ = {static_cast<std::uint32_t>(to_physical_pixels(spec.width, default_scale_)),
                static_cast<std::uint32_t>(to_physical_pixels(spec.height, default_scale_))};
    if (spec.position)
      w->position_ = {to_physical_pixels(spec.position->x, default_scale_),
                      to_physical_pixels(spec.position->y, default_scale_)};
  }
  windows_[spec.label] = w;
  return WindowPtr(w);
}

Status FakeShell::deliver(std::optional<std::string> target, std::string_view event, const ordered_json& payload) {
  {
    std::lock_guard lock(mutex_);
    // Stored before the listeners run, so a listener that reads events() finds the event it is
    // handling. The target is only recorded: listeners hear targeted events too.
    events_.push_back({std::move(target), std::string(event), payload});
  }
  listeners_.notify(event, payload);
  return ok();
}

Status FakeShell::emit(std::string_view event, const ordered_json& payload) {
  return deliver(std::nullopt, event, payload);
}

Status FakeShell::emit_to(std::string_view target, std::string_view event, const ordered_json& payload) {
  return deliver(std::string(target), event, payload);
}

ListenerId FakeShell::listen(std::string event, std::function<void(const ordered_json&)> handler) {
  return listeners_.add(std::move(event), std::move(handler));
}

void FakeShell::unlisten(ListenerId id) { listeners_.remove(id); }

bool FakeShell::on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

Status FakeShell::post_to_main(std::function<void()> job) {
  std::lock_guard lock(mutex_);
  // Queued even when called on the main thread; the job runs in a later turn of pump, not inside
  // this call.
  jobs_.push_back(std::move(job));
  return ok();
}

Status FakeShell::post_to_main_after(std::chrono::milliseconds delay, std::function<void()> job) {
  std::lock_guard lock(mutex_);
  // Timers are kept by absolute due time on the simulated clock: a delay of 50 set at 100 is due
  // at 150.
  timers_.emplace(now_ + delay, std::move(job));
  return ok();
}

std::vector<std::chrono::milliseconds> FakeShell::timers() const {
  std::lock_guard lock(mutex_);
  std::vector<std::chrono::milliseconds> out;
  // Gives the time left, not the due time, so the values shrink as the clock advances.
  for (const auto& [due, job] : timers_) out.push_back(due - now_);
  return out;
}

std::size_t FakeShell::advance(std::chrono::milliseconds elapsed) {
  std::size_t ran = 0;
  std::chrono::milliseconds until;
  {
    std::lock_guard lock(mutex_);
    // The end is fixed before any job runs. From 0, advance(20) with a timer due at 10 whose job
    // sets another for 5 later runs both, at 10 and 15, and leaves the clock at 20.
    until = now_ + elapsed;
  }
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      auto first = timers_.begin();
      if (first == timers_.end() || first->first > until) {
        now_ = until;
        return ran;
      }
      // The clock stands at the timer's due time while its job runs, so delays set by the job
      // count from there. The timer is erased first, so it runs once.
      now_ = first->first;
      job = std::move(first->second);
      timers_.erase(first);
    }
    job();
    ++ran;
  }
}

std::optional<Monitor> FakeShell::primary_monitor() {
  std::lock_guard lock(mutex_);
  return primary_;
}

void FakeShell::set_command_handler(CommandHandler handler) {
  std::lock_guard lock(mutex_);
  command_handler_ = std::move(handler);
}

// Returns as soon as the job queue is empty; timers still waiting are not run.
int FakeShell::run(std::function<void()> on_ready) {
  on_ready();
  pump();
  return 0;
}

void FakeShell::exit(int code) {
  note("exit:" + std::to_string(code));
  // Leaves by exception, so nothing after the call runs and the code reaches whoever catches it.
  throw Exited{code};
}

std::vector<std::string> FakeShell::trace() const {
  std::lock_guard lock(mutex_);
  return trace_;
}
void FakeShell::clear_trace() {
  std::lock_guard lock(mutex_);
  trace_.clear();
}
void FakeShell::note(std::string entry) {
  std::lock_guard lock(mutex_);
  trace_.push_back(std::move(entry));
}
std::vector<EmittedEvent> FakeShell::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}
std::vector<EmittedEvent> FakeShell::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<EmittedEvent> out;
  for (auto& e : events_)
    if (e.event == name) out.push_back(e);
  return out;
}
void FakeShell::clear_events() {
  std::lock_guard lock(mutex_);
  events_.clear();
}

std::size_t FakeShell::drop_jobs() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard lock(mutex_);
    // Destroying a job may destroy captured objects that call the shell, which would block if the
    // lock were still held.
    dropped.swap(jobs_);
  }
  return dropped.size();  // destroyed here, outside the lock
}

std::size_t FakeShell::pump() {
  std::size_t ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      std::lock_guard lock(mutex_);
      // The queue is checked again after each job, so jobs posted by a running job are run and
      // counted in the same call.
      if (jobs_.empty()) return ran;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    job();
    ++ran;
  }
}

bool FakeShell::invoke(Invocation invocation) {
  CommandHandler handler;
  {
    std::lock_guard lock(mutex_);
    handler = command_handler_;
  }
  if (!handler) return false;
  // The name and the reply are copied first because the invocation is moved into the handler, yet
  // both are needed if the command turns out to be unknown.
  std::string name = invocation.command;
  auto reply = invocation.reply;
  bool known = handler(std::move(invocation));
  // Only an unknown command is answered here; for a known one the reply is left to the handler.
  // With no handler set, no reply is sent at all.
  if (!known && reply) reply(fail("Command " + name + " not found"));
  return known;
}

void FakeShell::fail_build(std::string label, std::string error) {
  std::lock_guard lock(mutex_);
  // Applies to every later build with this label, not just the next one.
  build_failures_[std::move(label)] = std::move(error);
}
void FakeShell::set_primary_monitor(std::optional<Monitor> monitor) {
  std::lock_guard lock(mutex_);
  primary_ = std::move(monitor);
}
void FakeShell::set_default_scale(double scale) {
  std::lock_guard lock(mutex_);
  // Only windows built afterwards take this scale; existing ones keep theirs.
  default_scale_ = scale;
}
void FakeShell::remove_window(const std::string& label) {
  std::lock_guard lock(mutex_);
  // Drops only the shell's reference: a caller that still holds the window can go on using it,
  // though its label is free again.
  windows_.erase(label);
}

}  // namespace dorv::shell::fake
