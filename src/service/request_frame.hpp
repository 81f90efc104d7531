#pragma once
// The frame of every request to the web service: base URL, the client header, the bearer token,
// the JSON body, the success rule, and the error texts built from a status and an answer's body.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.hpp"
#include "core/runtime.hpp"
#include "net/http_client.hpp"

namespace dorv::service {

inline constexpr const char* kBuiltInOrigin = "https://api.dorv.app";
inline constexpr const char* kBaseUrlVariable = "DORV_API_URL_DEV";
inline constexpr const char* kShellName = "dorv-webkitgtk";

// DORV_API_URL_DEV as it stands (read on every call) when it is valid UTF-8, else the origin.
std::string api_base_url();
// "DorvApp/{version} {shell name}".
std::string app_client();
// "401 Unauthorized"; "299 <unknown status code>" for a status without a standard phrase.
std::string status_text(unsigned status);
// The body as text (malformed bytes replaced), cut to its first 500 characters.
std::string body_excerpt(std::string_view body);

// A request whose peer sends nothing for this long fails, so that no command waits for ever on a
// service that accepted the connection and went quiet; each piece of a stream restarts it.
inline constexpr std::chrono::milliseconds kDefaultIdleLimit{60'000};
std::chrono::milliseconds service_idle_limit();
// Tests shorten it; it applies to the requests built afterwards.
void set_service_idle_limit(std::chrono::milliseconds limit);

struct ServiceRequest {
  std::string method = "POST";
  std::string path;                  // appended to the base URL as it is
  std::optional<std::string> token;  // Authorization: "Bearer " + token
  bool set_content_type = false;     // the call sets Content-Type itself (before X-App-Client)
  bool app_client = true;
  std::optional<json> body;          // written with sorted keys; brings its own Content-Type
};

net::HttpRequest build_request(const ServiceRequest& request);
// Sends the request on a new connection.
Task<Result<net::HttpResponse>> send_service_request(ServiceRequest request);

// The body of a failed answer as the error texts quote it: what arrives of its first MiB (the rest
// is never quoted); a body that cannot be read counts as empty.
Task<std::string> read_error_body(net::HttpResponse& response);

// The error text of a chat or vision answer whose status is not a success. Reads the whole body.
Task<std::string> chat_api_error(net::HttpResponse& response);
// The same rule on a header value and a body already read (the step that needs no network).
std::string chat_api_error_text(unsigned status, const std::optional<std::string>& error_code_header,
                                std::string_view body);

}  // namespace dorv::service
