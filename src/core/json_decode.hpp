#pragma once
// Decoding one JSON value into a C++ type, with the error texts that the pages see.
#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/json.hpp"
#include "core/result.hpp"

namespace dorv {

// Decodes a JSON value into T; numbers keep their kind (no integer from a fraction).
template <class T>
Result<T> decode_value(const json& value) {
  if constexpr (std::is_same_v<T, bool>) {
    if (!value.is_boolean()) return fail(fmt::format("invalid type: {}, expected a boolean", value.type_name()));
    return value.get<bool>();
  } else if constexpr (std::is_integral_v<T>) {
    if (!value.is_number_integer())
      return fail(fmt::format("invalid type: {}, expected an integer", value.is_number() ? "floating point number" : value.type_name()));
    if constexpr (std::is_unsigned_v<T>) {
      if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > std::numeric_limits<T>::max()) return fail(fmt::format("invalid value: integer `{}`, out of range", v));
        return static_cast<T>(v);
      }
      auto v = value.get<std::int64_t>();
      if (v < 0) return fail(fmt::format("invalid value: integer `{}`, expected a non-negative integer", v));
      if (static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max())
        return fail(fmt::format("invalid value: integer `{}`, out of range", v));
      return static_cast<T>(v);
    } else {
      if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
        return fail(fmt::format("invalid value: integer `{}`, out of range", value.get<std::uint64_t>()));
      auto v = value.get<std::int64_t>();
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
        return fail(fmt::format("invalid value: integer `{}`, out of range", v));
      return static_cast<T>(v);
    }
  } else if constexpr (std::is_floating_point_v<T>) {
    if (!value.is_number()) return fail(fmt::format("invalid type: {}, expected a number", value.type_name()));
    return value.get<T>();
  } else if constexpr (std::is_same_v<T, std::string>) {
    if (!value.is_string()) return fail(fmt::format("invalid type: {}, expected a string", value.type_name()));
    return value.get<std::string>();
  } else if constexpr (std::is_same_v<T, json>) {
    return value;
  } else {
    try {
      return value.get<T>();
    } catch (const json::exception& e) {
      return fail(e.what());
    }
  }
}

// A unit variant as the pages send it: its name as a text, or a map of that one name to null
// ({"listen": null}). `expected` lists the names for the error text ("expected one of `a`, `b`").
inline Result<std::string> decode_variant_name(const json& value, std::string_view expected) {
  const json* name = &value;
  json key;
  if (value.is_object()) {
    if (value.size() != 1 || !value.begin().value().is_null())
      return fail("invalid type: map, expected a variant name or a map of one variant name to null");
    key = value.begin().key();
    name = &key;
  }
  if (!name->is_string()) return fail(fmt::format("invalid type: {}, {}", name->type_name(), expected));
  return name->get<std::string>();
}

// The frame of every argument error of a named call.
inline std::string invalid_args_text(std::string_view command, std::string_view key, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason);
}

// The named arguments of one call, decoded as the command dispatcher decodes them: a key present
// with null is a value (a required one fails on its type), a payload that is not an object has no keys.
class CallArgs {
 public:
  CallArgs(std::string_view command, const json& payload) : command_(command), payload_(payload) {}

  // A required argument.
  template <class T>
  Result<T> arg(std::string_view key) const {
    const json* value = find(key);
    if (!value) return fail(invalid_args_text(command_, key, fmt::format("command {} missing required key {}", command_, key)));
    auto decoded = decode_value<T>(*value);
    if (!decoded) return fail(invalid_args_text(command_, key, decoded.error()));
    return decoded;
  }

  // An optional argument: absent or null gives nullopt.
  template <class T>
  Result<std::optional<T>> opt(std::string_view key) const {
    const json* value = find(key);
    if (!value || value->is_null()) return std::optional<T>{};
    auto decoded = decode_value<T>(*value);
    if (!decoded) return fail(invalid_args_text(command_, key, decoded.error()));
    return std::optional<T>(std::move(*decoded));
  }

 private:
  const json* find(std::string_view key) const {
    if (!payload_.is_object()) return nullptr;
    auto it = payload_.find(key);
    return it == payload_.end() ? nullptr : &*it;
  }

  std::string_view command_;
  const json& payload_;
};

}  // namespace dorv
