/*
 * Reports consumption to the web service in two forms: one after a chat stream, one for a live
 * session. Both build a request, send it and judge the status. The chat report swallows its
 * failures after logging them, while the live report returns them to realtime_usage_task, which
 * does the logging.
 */
#include "service/usage.hpp"

#include <fmt/format.h>

#include "core/log.hpp"
#include "service/request_frame.hpp"

namespace dorv::service {

// Strings are taken by value so that they last while the task is suspended. A failed send and a
// refused status are logged separately, and neither reaches the caller.
Task<void> finalize_usage(std::string token, std::string tier, std::string feature, std::int64_t tokens_used) {
  ServiceRequest request;
  request.path = "/api/usage/finalize";
  request.token = std::move(token);
  request.body = json{{"actual", {{"feature", feature}, {"tier", tier}, {"tokensUsed", tokens_used}, {"units", 1}}}};
  auto response = co_await send_service_request(request);
  if (!response) {
    log::warn("app_lib::usage", "finalize_usage: request failed: {}", response.error());
    co_return;
  }
  if (!response->success())
    log::warn("app_lib::usage", "finalize_usage: non-success status {}", status_text(response->status()));
}

// A failed send returns its own error; a refused status returns the status with an excerpt of the
// body. The body is read only in that second case.
Task<Status> report_realtime_usage(std::string token, std::string reservation_id, std::uint64_t total_tokens) {
  ServiceRequest request;
  request.path = "/api/ai/openai/realtime-session/usage";
  request.token = std::move(token);
  request.set_content_type = true;
  request.body = json{{"model", "gpt-realtime-mini"}, {"reservationId", reservation_id}, {"totalTokens", total_tokens}};
  CO_TRY(auto response, co_await send_service_request(request));
  if (response.success()) co_return ok();
  auto body = co_await read_error_body(response);
  co_return fail(fmt::format("Realtime usage report failed: {} {}", status_text(response.status()), body_excerpt(body)));
}

Task<void> realtime_usage_task(std::string token, std::string reservation_id, std::uint64_t total_tokens) {
  auto reported = co_await report_realtime_usage(std::move(token), std::move(reservation_id), total_tokens);
  if (reported)
    log::info("app_lib::realtime", "[realtime][usage] Report réussi (totalTokens={})", total_tokens);
  else
    log::warn("app_lib::realtime", "[realtime][usage] Échec du reporting d'usage en direct: {}", reported.error());
}

}  // namespace dorv::service
