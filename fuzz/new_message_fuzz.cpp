// Any JSON value either decodes as a message or is refused with a text; a decoded message gives
// the same message again from its object form and from its array form.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "store/conversation_message.hpp"

namespace {
using dorv::json;
using dorv::store::NewConversationMessage;

json optional(const auto& value) { return value ? json(*value) : json(nullptr); }

void must_decode_to(const json& value, const NewConversationMessage& expected) {
  NewConversationMessage again;
  if (dorv::store::decode_new_message(value, again) || !(again == expected)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  json value = json::parse(data, data + size, nullptr, false);
  if (value.is_discarded()) return 0;
  NewConversationMessage message;
  if (auto refusal = dorv::store::decode_new_message(value, message)) {
    if (refusal->empty()) std::abort();
    return 0;
  }
  json object = {{"role", message.role},           {"content", message.content},
                 {"type", message.type},           {"timestamp", message.timestamp},
                 {"tokensUsed", optional(message.tokens_used)}, {"audioUrl", optional(message.audio_url)},
                 {"imageUrl", optional(message.image_url)},     {"model", optional(message.model)}};
  must_decode_to(object, message);
  json array = json::array();
  for (const char* key : {"role", "content", "type", "timestamp", "tokensUsed", "audioUrl", "imageUrl", "model"})
    array.push_back(object[key]);
  must_decode_to(array, message);
  return 0;
}
