/*
 * Sends a chat to the service and relays the streamed answer to a window as events. Both public
 * stream functions settle the model and go through run_stream, which sends the request, feeds each
 * server-sent item to StreamItems and finishes with an end event. Text is emitted as it arrives,
 * while usage is kept until the stream is over, when it is both metered and put into the end
 * event. The decoding and classifying helpers keep malformed input from reaching those steps.
 */
#include "service/chat_stream.hpp"

// g++ 12 sees the coroutine frame's own operator new and delete as mismatched once inlined.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <fmt/format.h>

#include <limits>

#include "core/log.hpp"
#include "net/sse_reader.hpp"
#include "service/request_frame.hpp"
#include "service/usage.hpp"
#include "shell/emit.hpp"

namespace dorv::service {
namespace {

// A sum can overflow only when both numbers have the same sign, so the sign of `a` tells the
// direction: the maximum plus 1 stays the maximum, the minimum plus -1 stays the minimum.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) {
  std::int64_t sum;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  return a > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

// The usage object of a Claude "usage" item; unreadable counts are 0.
json claude_usage(const json& usage) {
  // Gives nothing for a missing key, a fraction, a string or a number too large, so that the
  // caller chooses what to put in its place.
  auto count = [&](const char* key) -> std::optional<std::int64_t> {
    if (!usage.is_object()) return std::nullopt;
    auto it = usage.find(key);
    return it == usage.end() ? std::nullopt : as_int64(*it);
  };
  std::int64_t input = count("input_tokens").value_or(0);
  // With 10 in and 5 out and no total this gives 15; a given total is kept even where it differs
  // from the sum.
  std::int64_t output = count("output_tokens").value_or(0);
  // A total the service did not give is the sum, kept in range where the counts are absurd.
  std::int64_t total = count("total_tokens").value_or(saturating_add(input, output));
  return json{{"input_tokens", input}, {"output_tokens", output}, {"total_tokens", total}};
}

}  // namespace

// One bad message fails the whole list. An empty list is accepted, and fields other than role and
// content are ignored.
Result<std::vector<ChatMessage>> decode_messages(const json& value) {
  if (!value.is_array()) return fail(fmt::format("invalid type: {}, expected a sequence", value.type_name()));
  std::vector<ChatMessage> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_object()) return fail(fmt::format("invalid type: {}, expected struct ChatMessage", item.type_name()));
    ChatMessage message;
    // Role is checked before content, so a message that lacks both is reported for its role.
    for (auto [key, slot] : {std::pair{"role", &message.role}, std::pair{"content", &message.content}}) {
      auto it = item.find(key);
      if (it == item.end()) return fail(fmt::format("missing field `{}`", key));
      if (!it->is_string()) return fail(fmt::format("invalid type: {}, expected a string", it->type_name()));
      *slot = it->get<std::string>();
    }
    out.push_back(std::move(message));
  }
  return out;
}

json encode_messages(const std::vector<ChatMessage>& messages) {
  json out = json::array();
  for (const auto& m : messages) out.push_back({{"content", m.content}, {"role", m.role}});
  return out;
}

// Compares whole model names, so any other name, even a longer one with the same beginning, falls
// to "economy".
std::string usage_tier(std::string_view model) {
  if (model == "gpt-5.6" || model == "claude-sonnet-5") return "premium";
  if (model == "gpt-5.4-mini" || model == "claude-haiku-4-5-20251001") return "standard";
  return "economy";
}

// A missing or unknown feature counts as "ask".
std::string usage_feature(const std::optional<std::string>& feature) {
  return feature && *feature == "vision" ? "vision" : "ask";
}

std::optional<std::int64_t> as_int64(const json& value) {
  // Must come before the integer test, which the JSON library also answers with true for unsigned
  // numbers. Values above the signed maximum give nothing rather than wrapping to a negative
  // count.
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(v);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}

// Passes on the text of one item and remembers its usage, where a later usage replaces an earlier
// one. Items of an unexpected shape are skipped without an error, so they do not end the stream.
void StreamItems::apply(const json& item, const std::function<void(const std::string&)>& on_delta) {
  if (kind == StreamKind::openai) {
    static const json::json_pointer kDelta("/choices/0/delta/content");
    if (item.is_object() || item.is_array()) {
      if (item.contains(kDelta)) {
        const auto& delta = item.at(kDelta);
        if (delta.is_string()) on_delta(delta.get<std::string>());
      }
    }
    if (item.is_object()) {
      auto it = item.find("usage");
      // Chunks may carry a null usage, which must not wipe out a real one.
      if (it != item.end() && !it->is_null()) usage = *it;
    }
    return;
  }
  if (!item.is_object()) return;
  auto type = item.find("type");
  if (type == item.end() || !type->is_string()) return;
  if (*type == "text_delta") {
    auto text = item.find("text");
    if (text != item.end() && text->is_string()) on_delta(text->get<std::string>());
  } else if (*type == "usage") {
    auto it = item.find("usage");
    // Claude's usage is brought to the same three keys, so finish_chat_stream can look for
    // total_tokens whatever the kind.
    if (it != item.end()) usage = claude_usage(*it);
  }
}

Task<Status> read_sse_items(net::HttpResponse& response, const std::function<void(const json&)>& on_item) {
  // Lives outside the loop so that its state carries over from one piece to the next.
  net::SseLineReader reader;
  auto on_payload = [&](std::string_view payload) {
    // Parses without exceptions: a payload that is not JSON comes back as discarded and is
    // skipped.
    json item = json::parse(payload, nullptr, false);
    if (!item.is_discarded()) on_item(item);
  };
  for (;;) {
    CO_TRY(auto piece, co_await response.next_piece());
    if (!piece) co_return ok();
    // The reader's true means that the stream is finished, so the response is closed without
    // waiting for the connection to end.
    if (reader.feed(*piece, on_payload)) {
      response.close();
      co_return ok();
    }
  }
}

// The callbacks refer to locals of this coroutine, which is fine because the reading is awaited
// here. `response` must outlive the task. If reading fails midway, the chunks already emitted stay
// with the window and the error is returned.
Task<Result<std::optional<json>>> relay_chat_stream(host::App& app, std::string window, net::HttpResponse& response,
                                                    StreamKind kind) {
  StreamItems items{kind, std::nullopt};
  auto on_delta = [&](const std::string& delta) {
    shell::emit_to_or_log(app.shell(), window, "text-chat-chunk", delta);
  };
  CO_CHECK(co_await read_sse_items(response, [&](const json& item) { items.apply(item, on_delta); }));
  co_return std::move(items.usage);
}

void finish_chat_stream(host::App& app, const std::string& window, const std::optional<json>& usage,
                        const std::optional<std::string>& model, bool claude, const std::optional<Metering>& metering) {
  // Metering needs a whole-number total; without one nothing is recorded, yet the end event still
  // goes out.
  if (metering && usage && usage->is_object()) {
    auto total = usage->find("total_tokens");
    if (total != usage->end()) {
      // Spawned and not awaited, so the end event does not wait for the metering.
      if (auto tokens = as_int64(*total))
        app.runtime().spawn(finalize_usage(metering->token, metering->tier, metering->feature, *tokens));
    }
  }
  // Usage and model are present as null when unknown, while the provider key is added for Claude
  // only.
  json end = {{"success", true}, {"usage", usage ? *usage : json(nullptr)}, {"model", model ? json(*model) : json(nullptr)}};
  if (claude) end["provider"] = "anthropic";
  shell::emit_to_or_log(app.shell(), window, "text-chat-end", end);
}

namespace {

Task<Result<ordered_json>> run_stream(host::App& app, std::string window, ChatRequest request, std::string model,
                                      StreamKind kind) {
  ServiceRequest call;
  call.token = request.token;
  if (kind == StreamKind::openai) {
    call.path = "/api/ai/openai/stream";
    call.body = json{{"messages", encode_messages(request.messages)},
                     {"model", model},
                     {"stream", true},
                     {"stream_options", {{"include_usage", true}}}};
  } else {
    call.path = "/api/ai/claude/stream";
    call.body = json{{"max_completion_tokens", 1000}, {"messages", encode_messages(request.messages)}, {"model", model}, {"stream", true}};
  }
  CO_TRY(auto response, co_await send_service_request(std::move(call)));
  Metering metering{request.token, usage_tier(model), usage_feature(request.feature)};
  // A refused request ends here, before any chunk or end event has been emitted.
  if (!response.success()) co_return fail(co_await chat_api_error(response));
  CO_TRY(auto usage, co_await relay_chat_stream(app, window, response, kind));
  finish_chat_stream(app, window, usage, model, kind == StreamKind::claude, metering);
  // The answer has already gone out as events, so the command itself returns null.
  co_return ordered_json(nullptr);
}

}  // namespace

Task<Result<ordered_json>> stream_chat(host::App& app, std::string window, ChatRequest request) {
  std::string model = request.model.value_or(kDefaultChatModel);
  co_return co_await run_stream(app, std::move(window), std::move(request), std::move(model), StreamKind::openai);
}

Task<Result<ordered_json>> stream_claude_chat(host::App& app, std::string window, ChatRequest request) {
  std::string model = request.model.value_or("");
  // Rejects a missing or unlisted model before any request is sent.
  if (!request.model || (model != "claude-sonnet-5" && model != "claude-haiku-4-5-20251001")) co_return fail(kClaudeRejected);
  co_return co_await run_stream(app, std::move(window), std::move(request), std::move(model), StreamKind::claude);
}

}  // namespace dorv::service
