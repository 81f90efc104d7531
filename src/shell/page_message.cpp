/*
 * Turns the text of a page's call into JSON and turns the result into the text of the reply.
 * Parsing starts with one scan that limits nesting and replaces unpaired surrogate escapes, which
 * the JSON parser would otherwise reject along with the whole message. Replies carry "ok" with
 * either "value" or "error"; a result that is already JSON text is spliced in without being parsed
 * again.
 */
#include "shell/page_message.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>

namespace dorv::shell {
namespace {

// The code unit of a "\uXXXX" escape whose backslash is at `at`.
std::optional<unsigned> escaped_unit(std::string_view text, std::size_t at) {
  // The length test comes first, so callers may pass a position at or beyond the end.
  if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return std::nullopt;
  unsigned unit = 0;
  for (std::size_t i = at + 2; i < at + 6; ++i) {
    char c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return std::nullopt;
    // Shifts in one hex digit: "00e9" ends as 14 * 16 + 9 = 233.
    unit = unit * 16 + digit;
  }
  return unit;
}

bool is_high(unsigned unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool is_low(unsigned unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

}  // namespace

Result<json> parse_page_message(std::string_view text) {
  std::string mended;  // written only once a surrogate needs mending
  bool mending = false;
  std::size_t copied = 0;
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (!in_string) {
      if (c == '"') {
        in_string = true;
      } else if (c == '{' || c == '[') {
        if (++depth > kMaxPageMessageDepth)
          return fail(fmt::format("Command refused: the call is nested deeper than {} levels", kMaxPageMessageDepth));
      } else if ((c == '}' || c == ']') && depth > 0) {
        // A stray closing bracket must not wrap the unsigned depth; the parser rejects it later.
        --depth;
      }
      continue;
    }
    if (c == '"') {
      in_string = false;
      continue;
    }
    if (c != '\\') continue;
    auto unit = escaped_unit(text, i);
    if (!unit) {
      ++i;  // the escaped character, whatever it is; the parser judges it
      continue;
    }
    if (is_high(*unit)) {
      if (auto next = escaped_unit(text, i + 6); next && is_low(*next)) {
        // A valid pair spans 12 characters; the loop's own increment adds the last.
        i += 11;
        continue;
      }
    } else if (!is_low(*unit)) {
      i += 5;
      continue;
    }
    mending = true;
    mended.append(text.substr(copied, i - copied));
    mended += "\\ufffd";
    copied = i + 6;
    i += 5;
  }
  std::string_view source = text;
  if (mending) {
    mended.append(text.substr(copied));
    source = mended;
  }
  // With exceptions off, bad input yields a discarded value.
  json message = json::parse(source, nullptr, false);
  if (message.is_discarded()) return fail(kMalformedCall);
  return message;
}

std::string reply_frame(Result<ordered_json> result) {
  ordered_json frame;
  if (result) {
    frame["ok"] = true;
    frame["value"] = std::move(*result);
  } else {
    frame["ok"] = false;
    frame["error"] = std::move(result).error();
  }
  return dump_json(frame);
}

std::string reply_frame(Result<JsonText> result) {
  if (!result) return reply_frame(Result<ordered_json>(fail(std::move(result).error())));
  static constexpr std::string_view kOpen = R"({"ok":true,"value":)";
  std::string frame;
  frame.reserve(kOpen.size() + result->text.size() + 1);
  frame += kOpen;
  // Inserted as is, so the text must already be one complete JSON value.
  frame += result->text;
  frame += '}';
  return frame;
}

}  // namespace dorv::shell
