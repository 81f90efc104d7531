/*
 * Turns a JSON value into a NewConversationMessage, or into the text that says why it was refused.
 * An object and an array are both first reduced to one pointer per field, in kNewMessageFields
 * order, and from_fields then checks and reads either form the same way. An empty Refusal means
 * success throughout. Fields are written into the caller's message as they are read, so after a
 * refusal it may be partly filled.
 */
#include "store/conversation_message.hpp"

#include <fmt/format.h>

#include <array>
#include <limits>
#include <string_view>
#include <type_traits>

namespace dorv::store {
namespace {

using Refusal = std::optional<std::string>;

template <class T>
constexpr bool is_optional = false;
template <class T>
constexpr bool is_optional<std::optional<T>> = true;

constexpr const char* kStruct = "struct NewConversationMessage";
constexpr std::size_t kFields = field_count(kNewMessageFields);
// from_fields dereferences the pointer of a non-optional field without a check of its own, so this
// count has to cover each such field, and they have to stand first in kNewMessageFields.
constexpr std::size_t kRequired = 4;  // the first four
constexpr std::array<const char*, kFields> kNames = [] {
  std::array<const char*, kFields> names{};
  every_field(kNewMessageFields, [&](const auto& field, std::size_t i) {
    names[i] = field.key;
    return true;
  });
  return names;
}();

// What was found, as the refusals name it.
std::string found(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
    case json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case json::value_t::number_float: return fmt::format("floating point `{}`", dump_json(value));
    case json::value_t::string: return fmt::format("string {}", dump_json(value));
    case json::value_t::array: return "sequence";
    case json::value_t::object: return "map";
    default: return "unknown value";
  }
}

std::string invalid_type(const json& value, std::string_view expected, std::string_view field) {
  return fmt::format("invalid type: {}, expected {} for `{}`", found(value), expected, field);
}

Refusal read(const json& value, std::string_view field, std::string& out) {
  if (!value.is_string()) return invalid_type(value, "a string", field);
  out = value.get<std::string>();
  return {};
}

// Only a number written without fraction or exponent, within the signed 64-bit range.
Refusal read(const json& value, std::string_view field, std::int64_t& out) {
  // The JSON library counts an unsigned number as an integer too, so this test comes first:
  // 9223372036854775808 would otherwise pass the check below and wrap to a negative value.
  if (value.is_number_unsigned() &&
      value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return fmt::format("invalid value: integer `{}`, expected a 64-bit signed integer for `{}`",
                       value.get<std::uint64_t>(), field);
  if (!value.is_number_integer()) return invalid_type(value, "a 64-bit signed integer", field);
  out = value.get<std::int64_t>();
  return {};
}

// Missing and null both leave an optional value absent.
template <class T>
Refusal read(const json* value, std::string_view field, std::optional<T>& out) {
  // Clears what the caller's message held before, so a missing key cannot leave an old value
  // behind.
  out.reset();
  if (!value || value->is_null()) return {};
  T v{};
  if (auto refusal = read(*value, field, v)) return refusal;
  out = std::move(v);
  return {};
}

// The fields in order, each absent (nullptr) or present.
Refusal from_fields(const std::array<const json*, kFields>& v, NewConversationMessage& m) {
  // Required keys are looked for before any type is checked: {"role": 5} is refused for the
  // missing `content`, not for the number. The array form has no missing entries, so a null in a
  // required place passes here and is refused by read as a wrong type.
  for (std::size_t i = 0; i < kRequired; ++i)
    if (!v[i]) return fmt::format("missing field `{}`", kNames[i]);
  Refusal refusal;
  every_field(kNewMessageFields, [&](const auto& field, std::size_t i) {
    if constexpr (is_optional<typename std::remove_cvref_t<decltype(field)>::Type>) {
      refusal = read(v[i], field.key, m.*field.member);
    } else {
      refusal = read(*v[i], field.key, m.*field.member);
    }
    return !refusal;
  });
  return refusal;
}

}  // namespace

std::optional<std::string> decode_new_message(const json& value, NewConversationMessage& out) {
  std::array<const json*, kFields> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kFields; ++i)
      if (auto it = value.find(kNames[i]); it != value.end()) fields[i] = &*it;
    return from_fields(fields, out);
  }
  if (value.is_array()) {
    // Optional fields count too: the array form needs an explicit null for each absent one, so
    // four values are refused with "invalid length 4".
    if (value.size() < kFields)
      return fmt::format("invalid length {}, expected {} with {} elements", value.size(), kStruct, kFields);
    if (value.size() > kFields) return fmt::format("invalid length {}, expected fewer elements in array", value.size());
    for (std::size_t i = 0; i < kFields; ++i) fields[i] = &value[i];
    return from_fields(fields, out);
  }
  return fmt::format("invalid type: {}, expected {}", found(value), kStruct);
}

}  // namespace dorv::store
