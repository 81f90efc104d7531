#pragma once
// Streamed chat answers: the request, the reading of server-sent events, the item rules of the
// two gateways, and the events to the asking window ("text-chat-chunk", "text-chat-end").
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/app.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace dorv::service {

inline constexpr const char* kDefaultChatModel = "gpt-4o-mini";
inline constexpr const char* kClaudeRejected = "CLAUDE_REQUEST_REJECTED";

struct ChatMessage {
  std::string role;
  std::string content;
};

// The messages argument: an array of objects with text members role and content.
Result<std::vector<ChatMessage>> decode_messages(const json& value);
json encode_messages(const std::vector<ChatMessage>& messages);

// "premium", "standard" or "economy" by the exact model identifier.
std::string usage_tier(std::string_view model);
// "vision" for exactly "vision", otherwise "ask".
std::string usage_feature(const std::optional<std::string>& feature);
// A JSON integer that fits a signed 64-bit integer.
std::optional<std::int64_t> as_int64(const json& value);

enum class StreamKind { openai, claude };

// What a stream leaves: its last usage value.
struct StreamItems {
  StreamKind kind;
  std::optional<json> usage;
  // Applies the item rules of the kind; a text delta goes to on_delta.
  void apply(const json& item, const std::function<void(const std::string&)>& on_delta);
};

// Reads a server-sent-event body and hands each JSON payload on, until "[DONE]" or the body's
// end; a payload that is not JSON is skipped. Fails with the client's text when a read fails.
Task<Status> read_sse_items(net::HttpResponse& response, const std::function<void(const json&)>& on_item);

// Relays the deltas of a stream to one window as "text-chat-chunk" and returns its usage.
Task<Result<std::optional<json>>> relay_chat_stream(host::App& app, std::string window, net::HttpResponse& response,
                                                    StreamKind kind);

struct Metering {
  std::string token;
  std::string tier;
  std::string feature;
};

// After a normal end: starts the usage finalisation when the usage has a whole-number total and
// metering is given, then emits "text-chat-end" to the window.
void finish_chat_stream(host::App& app, const std::string& window, const std::optional<json>& usage,
                        const std::optional<std::string>& model, bool claude, const std::optional<Metering>& metering);

struct ChatRequest {
  std::vector<ChatMessage> messages;
  std::optional<std::string> model;
  std::optional<std::string> feature;
  std::string token;
};

Task<Result<ordered_json>> stream_chat(host::App& app, std::string window, ChatRequest request);
Task<Result<ordered_json>> stream_claude_chat(host::App& app, std::string window, ChatRequest request);

}  // namespace dorv::service
