/*
 * Answers a question about an image by streaming text to a window. The registered command reads
 * its arguments into a request, sends it, relays the stream and then closes it. The command's own
 * result is just null, because the text travels through the relay.
 */
#include <algorithm>

#include "service/commands.hpp"
#include "host/dispatcher.hpp"
#include "service/chat_stream.hpp"
#include "service/request_frame.hpp"
#include "service/vision.hpp"

namespace dorv::service {

// Out-of-range wishes are moved to the nearest limit, not refused: 0 gives 400, 600 stays, 5000
// gives 800.
std::uint32_t vision_answer_limit(std::optional<std::uint32_t> max_tokens) {
  if (!max_tokens) return 800;
  return std::clamp<std::uint32_t>(*max_tokens, 400, 800);
}

// A refused status returns an error before any relaying starts. If the relay fails, CO_TRY leaves
// at once and finish_chat_stream is not called. app is held by reference and must outlive the
// task.
Task<Result<ordered_json>> stream_vision_chat(host::App& app, std::string window, VisionRequest request) {
  ServiceRequest call;
  call.path = "/api/ai/openai/vision";
  call.token = std::move(request.token);
  call.body = json{{"detail", "low"},
                   {"imageData", std::move(request.image_data)},
                   {"maxTokens", vision_answer_limit(request.max_tokens)},
                   {"prompt", std::move(request.prompt)},
                   {"temperature", 0.7}};
  CO_TRY(auto response, co_await send_service_request(std::move(call)));
  if (!response.success()) co_return fail(co_await chat_api_error(response));
  CO_TRY(auto usage, co_await relay_chat_stream(app, window, response, StreamKind::openai));
  // A vision answer names no model and meters nothing.
  finish_chat_stream(app, window, usage, std::nullopt, false, std::nullopt);
  co_return ordered_json(nullptr);
}

namespace {

// The first argument that fails ends the reading, so no request goes out.
Result<VisionRequest> vision_arguments(host::Call& c) {
  VisionRequest r;
  r.prompt = TRY(c.arg<std::string>("prompt"));
  r.image_data = TRY(c.arg<std::string>("imageData"));
  r.token = TRY(c.arg<std::string>("token"));
  r.max_tokens = TRY(c.opt<std::uint32_t>("maxTokens"));
  return r;
}

}  // namespace

void register_vision_commands(host::Dispatcher& d) {
  d.add_async("stream_vision_chat", vision_arguments, [](host::Call& c, VisionRequest request) {
    return stream_vision_chat(c.app(), c.window(), std::move(request));
  });
}

}  // namespace dorv::service
