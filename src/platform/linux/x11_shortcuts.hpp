#pragma once
#include <memory>

#include "platform/shortcuts.hpp"

namespace dorv::platform::linux_impl {

// Passive key grabs on the X root window through GDK's display; the grabs' events come through
// the GTK main loop, so every call and every handler runs on the main thread.
class X11Shortcuts : public ShortcutFacility {
 public:
  X11Shortcuts();
  ~X11Shortcuts() override;

  Status start() override;
  bool is_bound(const KeyCombo& combo) const override;
  Status bind(const KeyCombo& combo, ShortcutHandler handler) override;
  Status unbind(const KeyCombo& combo) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

}  // namespace dorv::platform::linux_impl
