#pragma once
// A message as a command hands it in, and its decoder from the page's JSON (an object, or an
// array of its eight values in field order). Kept free of the rest of the program so that the
// fuzzer builds it alone.
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

#include "core/json.hpp"
#include "core/record_fields.hpp"

namespace dorv::store {

struct NewConversationMessage {
  std::string role;
  std::string content;
  std::string type;
  std::int64_t timestamp = 0;
  std::optional<std::int64_t> tokens_used;
  std::optional<std::string> audio_url;
  std::optional<std::string> image_url;
  std::optional<std::string> model;

  bool operator==(const NewConversationMessage&) const = default;
};

// The message's keys in the order of its JSON object and of the array form; the first four are
// required.
inline constexpr auto kNewMessageFields = std::tuple{
    field("role", &NewConversationMessage::role),
    field("content", &NewConversationMessage::content),
    field("type", &NewConversationMessage::type),
    field("timestamp", &NewConversationMessage::timestamp),
    field("tokensUsed", &NewConversationMessage::tokens_used),
    field("audioUrl", &NewConversationMessage::audio_url),
    field("imageUrl", &NewConversationMessage::image_url),
    field("model", &NewConversationMessage::model),
};

// Fills `out` and returns nothing, or returns the text of the refusal.
std::optional<std::string> decode_new_message(const json& value, NewConversationMessage& out);

}  // namespace dorv::store
