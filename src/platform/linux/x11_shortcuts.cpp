/*
 * Turns key combinations into passive grabs on the X root window and calls their handlers on press
 * and release. start() has to come before bind(): it finds the display, works out which modifier
 * bits the keyboard uses and installs a GDK event filter. bind() goes from key name to keysym to
 * keycode and records the grab once the server has accepted it. The filter matches key events
 * against those records, and `held` ties a release to the press before it.
 */
#include "platform/linux/x11_shortcuts.hpp"

#include <X11/XF86keysym.h>
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#undef Status  // Xlib's macro would stand for our Status

#include "platform/linux/x11_handle.hpp"

#include <array>
#include <cctype>
#include <map>
#include <optional>
#include <string_view>

namespace dorv::platform::linux_impl {
namespace {

struct NamedKeysym {
  std::string_view key;
  KeySym keysym;
};

// Names are compared exactly, so "space" would not find "Space". Letters, digits, numpad digits
// and function keys are worked out in keysym_of instead.
constexpr std::array<NamedKeysym, 38> kKeysyms{{
    {"Up", XK_Up},
    {"Down", XK_Down},
    {"Left", XK_Left},
    {"Right", XK_Right},
    {"Space", XK_space},
    {"Enter", XK_Return},
    {"Tab", XK_Tab},
    {"Escape", XK_Escape},
    {"Backspace", XK_BackSpace},
    {"Delete", XK_Delete},
    {"Insert", XK_Insert},
    {"Home", XK_Home},
    {"End", XK_End},
    {"PageUp", XK_Page_Up},
    {"PageDown", XK_Page_Down},
    {"PrintScreen", XK_Print},
    {"Pause", XK_Pause},
    {"Minus", XK_minus},
    {"Equal", XK_equal},
    {"Plus", XK_plus},
    {"Comma", XK_comma},
    {"Period", XK_period},
    {"Slash", XK_slash},
    {"Backslash", XK_backslash},
    {"Semicolon", XK_semicolon},
    {"Quote", XK_apostrophe},
    {"Backquote", XK_grave},
    {"BracketLeft", XK_bracketleft},
    {"BracketRight", XK_bracketright},
    {"NumpadAdd", XK_KP_Add},
    {"NumpadSubtract", XK_KP_Subtract},
    {"NumpadMultiply", XK_KP_Multiply},
    {"NumpadDivide", XK_KP_Divide},
    {"NumpadDecimal", XK_KP_Decimal},
    {"NumpadEnter", XK_KP_Enter},
    {"VolumeUp", XF86XK_AudioRaiseVolume},
    {"VolumeDown", XF86XK_AudioLowerVolume},
    {"VolumeMute", XF86XK_AudioMute},
}};

// Relies on runs of consecutive keysyms: "A" and "a" both give XK_a, "Numpad7" gives XK_KP_0 + 7
// and "F12" gives XK_F1 + 11. An unknown name gives NoSymbol, which bind() refuses.
KeySym keysym_of(const std::string& key) {
  if (key.size() == 1 && std::isalpha(static_cast<unsigned char>(key[0])))
    return XK_a + (std::tolower(static_cast<unsigned char>(key[0])) - 'a');
  if (key.size() == 1 && std::isdigit(static_cast<unsigned char>(key[0]))) return XK_0 + (key[0] - '0');
  if (key.size() == 7 && key.starts_with("Numpad") && std::isdigit(static_cast<unsigned char>(key[6])))
    return XK_KP_0 + (key[6] - '0');
  if (key.size() >= 2 && key[0] == 'F' && std::isdigit(static_cast<unsigned char>(key[1])))
    return XK_F1 + (std::stoi(key.substr(1)) - 1);
  if (key == "MediaPlayPause") return XF86XK_AudioPlay;
  if (key == "MediaNextTrack") return XF86XK_AudioNext;
  for (const auto& k : kKeysyms)
    if (k.key == key) return k.keysym;
  return NoSymbol;
}

// The modifier bit that carries the keysym in the server's modifier map, or the fallback.
unsigned modifier_mask_of(Display* display, KeySym keysym, unsigned fallback) {
  KeyCode code = XKeysymToKeycode(display, keysym);
  // Unused slots of the modifier map hold 0, so a code of 0 would match one of them.
  if (code == 0) return fallback;
  X11ModifierMapPtr map(XGetModifierMapping(display));
  if (!map) return fallback;
  unsigned mask = 0;
  // The map is a flat table of eight rows, one for each modifier, with max_keypermod slots in
  // each. A key found in row 3 gives 1 << 3 = 8, which is Mod1Mask.
  for (int mod = 0; mod < 8 && !mask; ++mod)
    for (int i = 0; i < map->max_keypermod; ++i)
      if (map->modifiermap[mod * map->max_keypermod + i] == code) {
        mask = 1u << mod;
        break;
      }
  return mask ? mask : fallback;
}

}  // namespace

struct X11Shortcuts::Impl {
  struct Grab {
    KeyCode code;
    unsigned modifiers;
    ShortcutHandler handler;
  };

  GdkDisplay* gdk = nullptr;
  // Borrowed from GDK and not closed here. While it is null, start() has not succeeded, and the
  // other methods use it as that sign.
  Display* display = nullptr;
  ::Window root = 0;
  unsigned alt = Mod1Mask, super = Mod4Mask, num_lock = Mod2Mask;
  // Holds just the combinations whose four lock variants were all granted.
  std::map<KeyCombo, Grab> grabs;
  std::optional<KeyCombo> held;  // the combination whose key is down

  // Grabs must hold whatever the lock keys are: X reports them as modifiers too.
  std::array<unsigned, 4> lock_variants() const { return {0u, LockMask, num_lock, LockMask | num_lock}; }
  // Leaves out the lock keys and mouse buttons, so Control with Num Lock on compares equal to
  // Control alone.
  unsigned significant() const { return ShiftMask | ControlMask | alt | super; }

  unsigned x_modifiers(const KeyCombo& combo) const {
    unsigned m = 0;
    if (combo.modifiers & kShift) m |= ShiftMask;
    if (combo.modifiers & kControl) m |= ControlMask;
    if (combo.modifiers & kAlt) m |= alt;
    if (combo.modifiers & kSuper) m |= super;
    return m;
  }

  // Must go through the same lock variants as bind(), or some of the grabs would stay behind. The
  // trap swallows X errors, which GDK would otherwise treat as fatal.
  void ungrab(const Grab& g) {
    gdk_x11_display_error_trap_push(gdk);
    for (unsigned lock : lock_variants()) XUngrabKey(display, g.code, g.modifiers | lock, root);
    gdk_x11_display_error_trap_pop_ignored(gdk);
  }

  void deliver(const KeyCombo& combo, KeyState state) {
    auto it = grabs.find(combo);
    if (it == grabs.end()) return;
    auto handler = it->second.handler;  // the handler may unbind its own combination
    if (handler) handler(combo, state);
  }

  GdkFilterReturn filter(const XEvent& event) {
    if (event.type != KeyPress && event.type != KeyRelease) return GDK_FILTER_CONTINUE;
    if (event.xkey.window != root) return GDK_FILTER_CONTINUE;
    if (event.type == KeyRelease) {
      // The modifiers may already be up when the key is released: match the key alone.
      if (!held) return GDK_FILTER_CONTINUE;
      // A release of some other key is passed on and leaves `held` as it is.
      auto it = grabs.find(*held);
      if (it == grabs.end() || it->second.code != event.xkey.keycode) return GDK_FILTER_CONTINUE;
      KeyCombo combo = *held;
      held.reset();
      deliver(combo, KeyState::released);
      return GDK_FILTER_REMOVE;
    }
    // Reduces the state to the bits that x_modifiers() can set, so that it can be compared for
    // equality: a grab of Control+A does not answer to Control+Shift+A.
    unsigned modifiers = event.xkey.state & significant();
    for (const auto& [combo, g] : grabs) {
      if (g.code != event.xkey.keycode || g.modifiers != modifiers) continue;
      // A copy, because the handler may unbind the combination and so destroy the map's key while
      // still using its argument.
      KeyCombo pressed = combo;
      held = pressed;
      deliver(pressed, KeyState::pressed);
      // Leaving at once also matters because the handler may have changed `grabs`, which would
      // make it wrong to go on with the loop.
      return GDK_FILTER_REMOVE;
    }
    return GDK_FILTER_CONTINUE;
  }

  static GdkFilterReturn on_event(GdkXEvent* xevent, GdkEvent*, gpointer self) {
    return static_cast<Impl*>(self)->filter(*static_cast<XEvent*>(xevent));
  }
};

X11Shortcuts::X11Shortcuts() : impl_(std::make_unique<Impl>()) {}

// The filter goes first because it holds a bare pointer to Impl. The ungrabs are only queued by
// Xlib, so the flush sends them. Without a successful start() there is nothing to undo.
X11Shortcuts::~X11Shortcuts() {
  if (!impl_->display) return;
  gdk_window_remove_filter(nullptr, &Impl::on_event, impl_.get());
  for (const auto& [combo, g] : impl_->grabs) impl_->ungrab(g);
  XFlush(impl_->display);
}

Status X11Shortcuts::start() {
  // A second call changes nothing, so the filter is not installed twice.
  if (impl_->display) return ok();
  GdkDisplay* gdk = gdk_display_get_default();
  if (!gdk || !GDK_IS_X11_DISPLAY(gdk)) return fail("global shortcuts need an X11 display");
  impl_->gdk = gdk;
  impl_->display = gdk_x11_display_get_xdisplay(gdk);
  impl_->root = DefaultRootWindow(impl_->display);
  impl_->alt = modifier_mask_of(impl_->display, XK_Alt_L, Mod1Mask);
  impl_->super = modifier_mask_of(impl_->display, XK_Super_L, Mod4Mask);
  impl_->num_lock = modifier_mask_of(impl_->display, XK_Num_Lock, Mod2Mask);
  // Without this a held key repeats as release-press pairs.
  XkbSetDetectableAutoRepeat(impl_->display, True, nullptr);
  // A null window means the filter sees the events of every window; filter() itself picks out
  // those of the root.
  gdk_window_add_filter(nullptr, &Impl::on_event, impl_.get());
  return ok();
}

bool X11Shortcuts::is_bound(const KeyCombo& combo) const { return impl_->grabs.contains(combo); }

Status X11Shortcuts::bind(const KeyCombo& combo, ShortcutHandler handler) {
  auto& s = *impl_;
  auto refused = [&](std::string_view why) {
    return fail(fmt::format("Failed to register shortcut {}: {}", to_string(combo), why));
  };
  if (!s.display) return refused("global shortcuts are not started");
  if (s.grabs.contains(combo)) return refused("it is already registered");
  KeySym keysym = keysym_of(combo.key);
  if (keysym == NoSymbol) return refused("no such key");
  KeyCode code = XKeysymToKeycode(s.display, keysym);
  if (code == 0) return refused("the keyboard has no such key");

  Impl::Grab grab{code, s.x_modifiers(combo), std::move(handler)};
  gdk_x11_display_error_trap_push(s.gdk);
  // XGrabKey only queues its request. Popping the trap waits for the server, so a refusal of any
  // of the four variants shows up in `error`.
  for (unsigned lock : s.lock_variants())
    XGrabKey(s.display, code, grab.modifiers | lock, s.root, False, GrabModeAsync, GrabModeAsync);
  int error = gdk_x11_display_error_trap_pop(s.gdk);
  if (error != 0) {
    s.ungrab(grab);  // releases only the variants that we got
    if (error == BadAccess) return refused("the key combination is already taken by another application");
    return refused(fmt::format("the X server refused the grab (error {})", error));
  }
  s.grabs.emplace(combo, std::move(grab));
  return ok();
}

Status X11Shortcuts::unbind(const KeyCombo& combo) {
  auto it = impl_->grabs.find(combo);
  if (it == impl_->grabs.end()) return fail("Failed to unregister shortcut " + to_string(combo) + ": it is not registered");
  impl_->ungrab(it->second);
  // Unbinding while the key is down forgets the press, so the handler gets no release for it.
  if (impl_->held == combo) impl_->held.reset();
  impl_->grabs.erase(it);
  return ok();
}

}  // namespace dorv::platform::linux_impl
