#pragma once
// A shortcut facility in memory: tests press combinations and make the desktop refuse some.
#include <map>
#include <string>
#include <vector>

#include "platform/shortcuts.hpp"

namespace dorv::platform::fake {

class FakeShortcuts : public ShortcutFacility {
 public:
  Status start() override {
    if (!start_error.empty()) return fail(start_error);
    started = true;
    return ok();
  }
  bool is_bound(const KeyCombo& combo) const override { return bound_.contains(combo); }
  Status bind(const KeyCombo& combo, ShortcutHandler handler) override {
    calls.push_back("bind:" + to_string(combo));
    if (auto it = refused_.find(combo); it != refused_.end()) return fail(it->second);
    if (bound_.contains(combo)) return fail("already bound: " + to_string(combo));
    bound_[combo] = std::move(handler);
    return ok();
  }
  Status unbind(const KeyCombo& combo) override {
    calls.push_back("unbind:" + to_string(combo));
    if (bound_.erase(combo) == 0) return fail("not bound: " + to_string(combo));
    return ok();
  }

  // Test side. Each answers false when nothing is bound to the accelerator.
  bool press(std::string_view accelerator) { return deliver(accelerator, KeyState::pressed); }
  bool release(std::string_view accelerator) { return deliver(accelerator, KeyState::released); }
  // The desktop refuses the combination from now on, as when another application holds it.
  void refuse(std::string_view accelerator, std::string error) { refused_[*parse(accelerator)] = std::move(error); }
  bool holds(std::string_view accelerator) const {
    auto combo = parse(accelerator);
    return combo && bound_.contains(*combo);
  }
  std::size_t bound_count() const { return bound_.size(); }

  std::string start_error;
  bool started = false;
  std::vector<std::string> calls;

 private:
  bool deliver(std::string_view accelerator, KeyState state) {
    auto combo = parse(accelerator);
    if (!combo) return false;
    auto it = bound_.find(*combo);
    if (it == bound_.end()) return false;
    auto handler = it->second;  // the handler may rebind and erase its own entry
    handler(*combo, state);
    return true;
  }
  std::map<KeyCombo, ShortcutHandler> bound_;
  std::map<KeyCombo, std::string> refused_;
};

}  // namespace dorv::platform::fake
