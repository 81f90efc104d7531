/*
 * Picks the links of the application's scheme out of program arguments and sends them to the
 * shell's listeners. emit_deep_links takes the scheme from the configuration, filters with
 * deep_link_urls, and emits one array, or nothing when no argument matches.
 */
#include "app/deep_link.hpp"

#include "core/log.hpp"
#include "service/deep_link.hpp"

namespace dorv::app {
namespace {

// Folds ASCII letters only, so the result does not depend on the locale.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> deep_link_urls(const std::vector<std::string>& args, std::string_view scheme) {
  std::vector<std::string> out;
  for (const auto& arg : args) {
    auto colon = arg.find(':');
    if (colon != std::string::npos && iequals(std::string_view(arg).substr(0, colon), scheme)) out.push_back(arg);
  }
  return out;
}

void emit_deep_links(host::App& app, const std::vector<std::string>& args) {
  auto urls = deep_link_urls(args, app.config().deep_link_scheme);
  if (urls.empty()) return;
  ordered_json payload = ordered_json::array();
  for (const auto& url : urls) {
    // A link can carry a sign-in code, so the log gets the redacted text while the payload keeps
    // the full one.
    log::info("app_lib::deep_link", "deep link received: {}", service::redact_deep_link(url));
    payload.push_back(url);
  }
  if (auto st = app.shell().emit(kDeepLinkEvent, payload); !st)
    log::error("app_lib::deep_link", "failed to deliver the deep link: {}", st.error());
}

}  // namespace dorv::app
