#include "app/deep_link.hpp"

#include "core/log.hpp"

namespace dorv::app {
namespace {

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

std::string redact_url(std::string_view url) {
  constexpr std::string_view kHidden = "<redacted>";
  auto hash = url.find('#');
  std::string_view fragment = hash == std::string_view::npos ? std::string_view{} : url.substr(hash);
  std::string_view rest = url.substr(0, hash);
  auto question = rest.find('?');
  std::string out(rest.substr(0, question));
  if (question != std::string_view::npos) {
    out += '?';
    std::string_view query = rest.substr(question + 1);
    bool first = true;
    while (true) {
      auto amp = query.find('&');
      std::string_view pair = query.substr(0, amp);
      if (!first) out += '&';
      first = false;
      auto eq = pair.find('=');
      out += pair.substr(0, eq);
      if (eq != std::string_view::npos) (out += '=') += kHidden;
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  if (!fragment.empty()) (out += '#') += kHidden;
  return out;
}

void emit_deep_links(App& app, const std::vector<std::string>& args) {
  auto urls = deep_link_urls(args, app.config().deep_link_scheme);
  if (urls.empty()) return;
  ordered_json payload = ordered_json::array();
  for (const auto& url : urls) {
    log::info("app_lib", "deep link received: {}", redact_url(url));
    payload.push_back(url);
  }
  if (auto st = app.shell().emit(kDeepLinkEvent, payload); !st)
    log::error("app_lib", "failed to deliver the deep link: {}", st.error());
}

}  // namespace dorv::app
