#pragma once
// `json` keeps keys sorted (objects built key by key); `ordered_json` keeps insertion order
// (records with declared fields). Replies and event payloads travel as ordered_json, so a
// sorted object converts into it with its order intact.
#include <nlohmann/json.hpp>
#include <string>

namespace dorv {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

// Serialises without throwing on invalid UTF-8 (replaced by U+FFFD) and without white space.
inline std::string dump_json(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}
inline std::string dump_json(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

}  // namespace dorv
