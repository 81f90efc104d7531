/*
 * Registers the two chat commands. Each has one function that decodes the arguments and one that
 * starts the stream with the decoded request.
 */
#include "service/commands.hpp"
#include "host/dispatcher.hpp"
#include "service/chat_stream.hpp"

namespace dorv::service {
namespace {

// Arguments are read in the order messages, model, feature, token, and the first bad one decides
// the error. Where the model is optional, a missing one stays empty here and stream_chat puts in
// the default.
Result<ChatRequest> chat_arguments(host::Call& c, bool model_required) {
  ChatRequest request;
  auto messages = TRY(c.arg<json>("messages"));
  auto decoded = decode_messages(messages);
  if (!decoded) return fail(c.invalid_args("messages", decoded.error()));
  request.messages = std::move(*decoded);
  if (model_required)
    request.model = TRY(c.arg<std::string>("model"));
  else
    request.model = TRY(c.opt<std::string>("model"));
  request.feature = TRY(c.opt<std::string>("feature"));
  request.token = TRY(c.arg<std::string>("token"));
  return request;
}

}  // namespace

void register_chat_commands(host::Dispatcher& d) {
  d.add_async(
      "stream_chat", [](host::Call& c) { return chat_arguments(c, false); },
      [](host::Call& c, ChatRequest request) { return stream_chat(c.app(), c.window(), std::move(request)); });
  d.add_async(
      "stream_claude_chat", [](host::Call& c) { return chat_arguments(c, true); },
      [](host::Call& c, ChatRequest request) { return stream_claude_chat(c.app(), c.window(), std::move(request)); });
}

}  // namespace dorv::service
