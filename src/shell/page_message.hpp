#pragma once
// A page's call as the bridge receives it: the JSON text the page's script wrote.
#include <cstddef>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "shell/shell.hpp"

namespace dorv::shell {

// Deep enough for any call the pages make; far below what the recursive walks of a JSON value
// (copies, dumps, decoding) can take on the main thread's stack.
inline constexpr std::size_t kMaxPageMessageDepth = 256;

inline constexpr const char* kMalformedCall = "Command refused: malformed call";

// The message as a JSON value, or the refusal text for the page. Nesting is measured before
// parsing, without recursion. An escaped UTF-16 surrogate without its partner (half an emoji,
// as slicing a JavaScript string leaves) becomes U+FFFD; the rest of the text stays as written.
Result<json> parse_page_message(std::string_view text);

// The text a page's call is answered with: {"ok":true,"value":...} or {"ok":false,"error":...}.
std::string reply_frame(Result<ordered_json> result);
// The same frame around a value already written as text; the text is copied once, into the frame.
std::string reply_frame(Result<JsonText> result);

}  // namespace dorv::shell
