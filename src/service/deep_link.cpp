/*
 * Takes a link text apart by hand to draw the sign-in values from it, and separately rewrites a
 * link for the log. parse_deep_link has parse_link_url cut the text into a LinkUrl whose query is
 * still encoded, then asks deep_link_query_value for token, code and source in turn. Names and
 * values are decoded there, after the split at "&" and "=", so an encoded separator cannot break a
 * pair. redact_deep_link works on the raw text instead, so it also handles a text that
 * parse_link_url refuses.
 */
#include "service/deep_link.hpp"

#include <algorithm>
#include <cctype>

#include "core/utf8.hpp"

namespace dorv::service {
namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Form decoding: "+" is a blank, "%XY" a byte; a "%" without two hex digits stays as it is.
std::string form_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
      // "%2B" gives 2 * 16 + 11 = 43, a "+", which stays a plus because the loop does not look at
      // decoded bytes again.
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += c;
    }
  }
  // Validity is checked on the whole result, since one character may arrive as several escapes:
  // "%C3%A9" is two bytes but one character.
  return utf8::to_valid_lossy(out);
}

// What a URL parser ignores around a link: blanks and control characters.
std::string_view trim_controls(std::string_view text) {
  // Without the cast, bytes above 0x7f would be negative where char is signed and would be trimmed
  // as controls.
  auto is_control = [](char c) { return static_cast<unsigned char>(c) <= 0x20; };
  while (!text.empty() && is_control(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_control(text.back())) text.remove_suffix(1);
  return text;
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// Characters no host may hold; "%" is allowed and left undecoded.
bool is_forbidden_in_host(char c) {
  // The length is given because the set starts with a NUL byte, where a plain literal would end.
  return std::string_view("\0\t\n\r #/:<>?@[\\]^|", 17).find(c) != std::string_view::npos;
}

bool valid_port(std::string_view port) {
  // The length and digit checks come first so that std::stoul cannot throw. An empty port, as in
  // "auth:", passes.
  if (port.size() > 5) return false;
  for (char c : port)
    if (c < '0' || c > '9') return false;
  return port.empty() || std::stoul(std::string(port)) <= 65535;
}

// The host of an authority ("user:pw@host:port"), or absent when the authority is malformed.
std::optional<std::string> host_of(std::string_view authority) {
  // The last "@" ends the user part, so "a@b@auth" leaves "auth".
  if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority, port;
  if (authority.starts_with('[')) {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    // A bracketed host contains colons, so the port is looked for after "]": "[::1]:80" gives the
    // host "[::1]", brackets kept, and the port "80".
    host = authority.substr(0, close + 1);
    std::string_view after = authority.substr(close + 1);
    if (!after.empty() && after.front() != ':') return std::nullopt;
    if (!after.empty()) port = after.substr(1);
  } else {
    // The first colon splits, so a second one lands in the port and makes valid_port refuse the
    // authority.
    const std::size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
    if (std::ranges::any_of(host, is_forbidden_in_host)) return std::nullopt;
  }
  if (!valid_port(port)) return std::nullopt;
  return std::string(host);
}

}  // namespace

std::optional<LinkUrl> parse_link_url(std::string_view text) {
  text = trim_controls(text);
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(text[0])))
    return std::nullopt;
  const std::string_view scheme = text.substr(0, colon);
  if (!std::ranges::all_of(scheme, is_scheme_char)) return std::nullopt;
  LinkUrl url;
  for (char c : scheme) url.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));

  std::string_view rest = text.substr(colon + 1);
  // The fragment goes before the query is looked for, so a "?" behind "#" does not start one.
  rest = rest.substr(0, rest.find('#'));
  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t end = rest.find_first_of("/?");
    url.host = host_of(rest.substr(0, end));
    if (!url.host) return std::nullopt;
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  }
  if (const std::size_t mark = rest.find('?'); mark != std::string_view::npos) url.query = std::string(rest.substr(mark + 1));
  return url;
}

// The position in the link decides, not the order of the names: with kTokenKeys,
// "access_token=a&token=b" gives "a". A matching name without "=" gives an empty string, which
// also ends the search and differs from absent.
std::optional<std::string> deep_link_query_value(const LinkUrl& url, std::span<const std::string_view> names) {
  if (!url.query) return std::nullopt;
  std::string_view query = *url.query;
  for (;;) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (!pair.empty()) {
      const std::size_t eq = pair.find('=');
      const std::string name = form_decode(pair.substr(0, eq));
      for (std::string_view wanted : names)
        if (name == wanted) return eq == std::string_view::npos ? std::string() : form_decode(pair.substr(eq + 1));
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

DeepLink parse_deep_link(std::string_view text) {
  const auto url = parse_link_url(text);
  if (!url) return {};
  DeepLink link;
  link.kind = DeepLinkKind::other;
  // Schemes are case-insensitive; the host of a scheme of our own is compared as written.
  if (url->scheme != "dorv" || url->host != "auth") return link;
  link.kind = DeepLinkKind::auth;
  // The lookups are independent and may all come back absent; the link is still of kind auth, so
  // callers must check the members.
  link.token = deep_link_query_value(*url, kTokenKeys);
  link.code = deep_link_query_value(*url, kCodeKeys);
  link.source = deep_link_query_value(*url, kSourceKeys);
  return link;
}

std::string redact_deep_link(std::string_view text) {
  constexpr std::string_view kHidden = "***";
  const std::size_t query_at = text.find_first_of("?#");
  std::string_view head = text.substr(0, query_at);
  std::string out;
  if (const std::size_t slashes = head.find("://"); slashes != std::string_view::npos) {
    const std::size_t authority = slashes + 3;
    const std::size_t authority_end = std::min(head.find('/', authority), head.size());
    // The search stops at the end of the authority, so an "@" in the path is not taken for the end
    // of a user part.
    const std::size_t at = head.substr(0, authority_end).rfind('@');
    if (at != std::string_view::npos && at >= authority) {
      out.append(head.substr(0, authority)).append(kHidden);
      head.remove_prefix(at);
    }
  }
  out.append(head);
  if (query_at == std::string_view::npos) return utf8::to_valid_lossy(out);

  std::string_view rest = text.substr(query_at);
  if (rest.front() == '?') {
    out += '?';
    rest.remove_prefix(1);
    const std::size_t hash = rest.find('#');
    std::string_view query = rest.substr(0, hash);
    rest = hash == std::string_view::npos ? std::string_view() : rest.substr(hash);
    bool first = true;
    for (;;) {
      const std::size_t amp = query.find('&');
      const std::string_view pair = query.substr(0, amp);
      if (!first) out += '&';
      first = false;
      const std::size_t eq = pair.find('=');
      // A piece without "=" may be a bare secret: hide it whole.
      if (eq == std::string_view::npos) {
        if (!pair.empty()) out.append(kHidden);
      } else {
        out.append(pair.substr(0, eq + 1)).append(kHidden);
      }
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
  }
  // What is left here is empty or starts with "#". That includes a link whose "#" comes before any
  // "?", where the whole tail is hidden.
  if (!rest.empty()) out.append("#").append(kHidden);
  return utf8::to_valid_lossy(out);
}

}  // namespace dorv::service
