/*
 * Turns an accelerator text into a modifier mask and one canonical key name, and turns such a
 * combination back into text. parse_accelerator cuts the text at the plus signs and offers each
 * part to modifier_of first, and to key_of only if that finds nothing. Both look up lower-cased
 * text in constant tables, so different spellings end in equal KeyCombo values. No state is kept
 * between calls, and bad text comes back as a failed Result that quotes it.
 */
#include "platform/accelerator.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <vector>

namespace dorv::platform {
namespace {

struct ModifierName {
  std::string_view name;
  Modifier bit;
};

// The names must be lower case, because modifier_of compares them with lower-cased input. Several
// names share one bit, so "Ctrl+Control+A" counts as a repeated modifier.
constexpr std::array<ModifierName, 13> kModifiers{{
    {"commandorcontrol", kControl},
    {"cmdorctrl", kControl},
    {"commandorctrl", kControl},
    {"cmdorcontrol", kControl},
    {"control", kControl},
    {"ctrl", kControl},
    {"command", kSuper},
    {"cmd", kSuper},
    {"super", kSuper},
    {"meta", kSuper},
    {"alt", kAlt},
    {"option", kAlt},
    {"shift", kShift},
}};

// Canonical key names with the spellings the pages and users write (web key codes included).
struct KeyName {
  std::string_view canonical;
  // Must be lower case, unlike the canonical name, which key_of lowers before comparing. Unused
  // slots are empty views and are skipped.
  std::array<std::string_view, 3> aliases;
};

constexpr std::array<KeyName, 40> kNamedKeys{{
    {"Up", {"arrowup"}},
    {"Down", {"arrowdown"}},
    {"Left", {"arrowleft"}},
    {"Right", {"arrowright"}},
    {"Space", {"spacebar", " "}},
    {"Enter", {"return"}},
    {"Tab", {}},
    {"Escape", {"esc"}},
    {"Backspace", {}},
    {"Delete", {"del"}},
    {"Insert", {"ins"}},
    {"Home", {}},
    {"End", {}},
    {"PageUp", {}},
    {"PageDown", {}},
    {"PrintScreen", {"printscr"}},
    {"Pause", {}},
    {"Minus", {"-"}},
    {"Equal", {"=", "equals"}},
    {"Plus", {}},
    {"Comma", {","}},
    {"Period", {"."}},
    {"Slash", {"/"}},
    {"Backslash", {"\\"}},
    {"Semicolon", {";"}},
    {"Quote", {"'"}},
    {"Backquote", {"`"}},
    {"BracketLeft", {"["}},
    {"BracketRight", {"]"}},
    {"NumpadAdd", {"numadd"}},
    {"NumpadSubtract", {"numsub"}},
    {"NumpadMultiply", {"nummult"}},
    {"NumpadDivide", {"numdiv"}},
    {"NumpadDecimal", {"numdec"}},
    {"NumpadEnter", {}},
    {"VolumeUp", {"audiovolumeup"}},
    {"VolumeDown", {"audiovolumedown"}},
    {"VolumeMute", {"audiovolumemute"}},
    {"MediaPlayPause", {}},
    {"MediaNextTrack", {}},
}};

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string_view trim(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

std::optional<Modifier> modifier_of(std::string_view part) {
  auto name = lower(part);
  for (const auto& m : kModifiers)
    if (m.name == name) return m.bit;
  return std::nullopt;
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Tries the patterns before the table and returns nothing for an unknown name. "KeyA" gives "A",
// "Digit1" gives "1", and both "Numpad1" and "num1" give "Numpad1".
std::optional<std::string> key_of(std::string_view part) {
  auto name = lower(part);
  if (name.size() == 1 && std::isalnum(static_cast<unsigned char>(name[0])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[0]))));
  // Web key codes: KeyA, Digit1, Numpad1.
  if (name.size() == 4 && name.starts_with("key") && std::isalpha(static_cast<unsigned char>(name[3])))
    return std::string(1, static_cast<char>(std::toupper(static_cast<unsigned char>(name[3]))));
  if (name.size() == 6 && name.starts_with("digit") && all_digits(name.substr(5))) return name.substr(5);
  if (name.size() == 7 && name.starts_with("numpad") && all_digits(name.substr(6))) return "Numpad" + name.substr(6);
  if (name.size() == 4 && name.starts_with("num") && all_digits(name.substr(3))) return "Numpad" + name.substr(3);
  // At most two digits get here, so stoi cannot overflow. "F05" becomes "F5", while "F0" and "F25"
  // are refused; a lone "F" was already taken as a letter above.
  if (name.size() >= 2 && name.size() <= 3 && name[0] == 'f' && all_digits(name.substr(1))) {
    int n = std::stoi(name.substr(1));
    if (n >= 1 && n <= 24) return "F" + std::to_string(n);
    return std::nullopt;
  }
  for (const auto& k : kNamedKeys) {
    if (lower(k.canonical) == name) return std::string(k.canonical);
    for (auto alias : k.aliases)
      if (!alias.empty() && alias == name) return std::string(k.canonical);
  }
  return std::nullopt;
}

std::string_view modifier_text(Modifier bit) {
  switch (bit) {
    case kControl: return "Control";
    case kSuper: return "Super";
    case kAlt: return "Alt";
    case kShift: return "Shift";
  }
  return "";
}

}  // namespace

Result<KeyCombo> parse_accelerator(std::string_view text) {
  auto bad = [&](std::string_view reason) { return fail(fmt::format("Invalid accelerator '{}': {}", text, reason)); };
  // Without this check blank text would be reported as an empty part between plus signs.
  if (trim(text).empty()) return bad("it is empty");

  // The parts are views into the text. A plus sign always separates: "Ctrl++" gives "Ctrl" and two
  // empty parts and is refused, so that key has to be written "Plus".
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    auto plus = text.find('+', start);
    parts.push_back(trim(text.substr(start, plus == std::string_view::npos ? std::string_view::npos : plus - start)));
    if (plus == std::string_view::npos) break;
    start = plus + 1;
  }

  KeyCombo combo;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    auto part = parts[i];
    if (part.empty()) return bad("an empty part between '+' signs");
    bool last = i + 1 == parts.size();
    if (auto bit = modifier_of(part)) {
      if (last) return bad("no key after the modifiers");
      if (combo.modifiers & *bit) return bad(fmt::format("the modifier {} appears twice", modifier_text(*bit)));
      combo.modifiers |= *bit;
      continue;
    }
    // The name is looked up before its position is checked, so "Foo+A" reports an unknown key and
    // "A+B" reports more than one key.
    auto key = key_of(part);
    if (!key) return bad(fmt::format("unknown key '{}'", part));
    if (!last) return bad(fmt::format("more than one key ('{}' must come last or be a modifier)", part));
    combo.key = std::move(*key);
  }
  // A modifier in last place has already failed, so the key is set here.
  return combo;
}

std::string to_string(const KeyCombo& combo) {
  std::string out;
  // The order is that of this list, not of the bit values: "shift+cmdorctrl+l" parses and prints
  // as "Control+Shift+L".
  for (Modifier bit : {kControl, kSuper, kAlt, kShift})
    if (combo.modifiers & bit) {
      out += modifier_text(bit);
      out += '+';
    }
  return out + combo.key;
}

}  // namespace dorv::platform
