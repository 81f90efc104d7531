#include "store/conversation_message.hpp"

#include <fmt/format.h>

#include <array>
#include <string_view>

namespace dorv::store {
namespace {

constexpr const char* kStruct = "struct NewConversationMessage";
constexpr std::size_t kFields = 8;
constexpr std::array<const char*, kFields> kNames = {"role",      "content",  "type",     "timestamp",
                                                     "tokensUsed", "audioUrl", "imageUrl", "model"};
constexpr std::size_t kRequired = 4;  // the first four

// What was found, as the error texts name it.
std::string unexpected(const json& value) {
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
  return fmt::format("invalid type: {}, expected {} for `{}`", unexpected(value), expected, field);
}

Result<std::string> text(const json& value, std::string_view field) {
  if (!value.is_string()) return fail(invalid_type(value, "a string", field));
  return value.get<std::string>();
}

// Only a number written without fraction or exponent, within the signed 64-bit range.
Result<std::int64_t> integer(const json& value, std::string_view field) {
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX))
    return fail(fmt::format("invalid value: integer `{}`, expected a 64-bit signed integer for `{}`",
                            value.get<std::uint64_t>(), field));
  if (!value.is_number_integer()) return fail(invalid_type(value, "a 64-bit signed integer", field));
  return value.get<std::int64_t>();
}

template <class T, class Read>
Result<std::optional<T>> optional(const json* value, std::string_view field, Read read) {
  if (!value || value->is_null()) return std::optional<T>{};
  return std::optional<T>(TRY(read(*value, field)));
}

// The fields in order, each value absent (nullptr) or present.
Result<NewConversationMessage> from_fields(const std::array<const json*, kFields>& v) {
  for (std::size_t i = 0; i < kRequired; ++i)
    if (!v[i]) return fail(fmt::format("missing field `{}`", kNames[i]));
  NewConversationMessage m;
  m.role = TRY(text(*v[0], kNames[0]));
  m.content = TRY(text(*v[1], kNames[1]));
  m.type = TRY(text(*v[2], kNames[2]));
  m.timestamp = TRY(integer(*v[3], kNames[3]));
  m.tokens_used = TRY(optional<std::int64_t>(v[4], kNames[4], integer));
  m.audio_url = TRY(optional<std::string>(v[5], kNames[5], text));
  m.image_url = TRY(optional<std::string>(v[6], kNames[6], text));
  m.model = TRY(optional<std::string>(v[7], kNames[7], text));
  return m;
}

}  // namespace

Result<NewConversationMessage> decode_new_message(const json& value) {
  std::array<const json*, kFields> fields{};
  if (value.is_object()) {
    for (std::size_t i = 0; i < kFields; ++i)
      if (auto it = value.find(kNames[i]); it != value.end()) fields[i] = &*it;
    return from_fields(fields);
  }
  if (value.is_array()) {
    if (value.size() < kFields)
      return fail(fmt::format("invalid length {}, expected {} with {} elements", value.size(), kStruct, kFields));
    if (value.size() > kFields)
      return fail(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
    for (std::size_t i = 0; i < kFields; ++i) fields[i] = &value[i];
    return from_fields(fields);
  }
  return fail(fmt::format("invalid type: {}, expected {}", unexpected(value), kStruct));
}

}  // namespace dorv::store
