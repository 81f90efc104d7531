#pragma once
// Writes JSON text straight into a string, for replies too long to build as a value first. The
// text is byte for byte what dump_json writes for the same value: the same escapes, and invalid
// UTF-8 replaced the same way.
#include <cstdint>
#include <string>
#include <string_view>

namespace dorv::json_text {

void append_string(std::string& out, std::string_view text);
void append_integer(std::string& out, std::int64_t value);
inline void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }
inline void append_null(std::string& out) { out += "null"; }

}  // namespace dorv::json_text
