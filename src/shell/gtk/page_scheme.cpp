// The page scheme: the embedded pages served to the web views, and the addresses windows may show.
#include <libsoup/soup.h>

#include "core/log.hpp"
#include "shell/gtk/gtk_shell_impl.hpp"
#include "shell/gtk/page_scheme.hpp"
#include "shell/navigation.hpp"
#include "shell/reply_bodies.hpp"

namespace dorv::shell::gtk {
namespace {

void finish_not_found(WebKitURISchemeRequest* request, const char* why) {
  GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, why));
  webkit_uri_scheme_request_finish_error(request, error.get());
}

// `text` as the response, with the page's headers; the bytes are handed over, not copied.
void finish(WebKitURISchemeRequest* request, std::string text, const std::string& type) {
  // Taken first, because the next line moves the text away.
  auto size = static_cast<gint64>(text.size());
  // On the heap so that the bytes keep their address after this function returns: WebKit reads the
  // stream later, and the string is deleted when the last reference to the GBytes goes.
  auto* body = new std::string(std::move(text));
  GBytesPtr bytes(g_bytes_new_with_free_func(body->data(), body->size(),
                                             [](gpointer p) { delete static_cast<std::string*>(p); }, body));
  GObjectPtr<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  GObjectPtr<WebKitURISchemeResponse> owned_response(webkit_uri_scheme_response_new(stream.get(), size));
  WebKitURISchemeResponse* response = owned_response.get();
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  webkit_uri_scheme_response_set_content_type(response, type.c_str());
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", content_security_policy().c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  // Text types get the charset added, so text/html is sent as "text/html; charset=utf-8", while
  // application/json stays as it is.
  soup_message_headers_append(headers, "Content-Type",
                              type.starts_with("text/") ? (type + "; charset=utf-8").c_str() : type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
  webkit_uri_scheme_request_finish_with_response(request, response);
}

// A large reply, to the window whose call it answers, once.
void serve_reply(GtkShell& shell, WebKitURISchemeRequest* request, std::string_view name) {
  // The label comes from the web view that made the request, not from the address, so a reply is
  // looked up under the window that asks. An unknown view and an unknown name get the same answer.
  auto window = shell.label_of(webkit_uri_scheme_request_get_web_view(request));
  auto body = window ? shell.reply_bodies().take(*window, name) : std::nullopt;
  if (!body) return finish_not_found(request, "no such reply");
  finish(request, std::move(*body), "application/json");
}

// Checks run in order: the host first, then the reply path, then the embedded assets. An asset
// whose path starts with kReplyPath would therefore not be reached.
void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<GtkShell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  if (!is_our_page(uri)) return finish_not_found(request, "unknown page host");
  const char* path = webkit_uri_scheme_request_get_path(request);
  if (path && std::string_view(path).starts_with(kReplyPath))
    return serve_reply(*shell, request, std::string_view(path).substr(kReplyPath.size()));
  // A request without a path is served as "/".
  auto served = shell->options().assets.serve(path ? path : "/");
  if (!served) {
    log::error("app_lib::shell", "cannot serve page {}: {}", path ? path : "/", served.error());
    GErrorPtr error(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str()));
    webkit_uri_scheme_request_finish_error(request, error.get());
    return;
  }
  finish(request, std::move(served->body), served->mime_type);
}

}  // namespace

bool is_our_page(const char* uri) {
  return uri && std::string_view(uri).starts_with(kPageOrigin) && is_allowed_navigation(uri, kPageOrigin);
}

// The context keeps a plain pointer to the shell, with no destroy callback, so the shell must
// outlive every request made under the scheme.
void register_page_scheme(GtkShell& shell, WebKitWebContext* context) {
  webkit_web_context_register_uri_scheme(context, kPageScheme, on_scheme_request, &shell, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, kPageScheme);
  // Lets pages use the scheme in CORS requests, such as a script's fetch.
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kPageScheme);
}

// A url with "://" anywhere in it counts as a complete address and is returned unchanged or
// refused; anything else is a path within the embedded pages.
Result<std::string> page_address(std::string_view url) {
  if (url.find("://") != std::string_view::npos) {
    if (is_our_page(std::string(url).c_str())) return std::string(url);
    return fail("a window shows only the embedded pages, not " + std::string(url.substr(0, url.find("://") + 3)) + "...");
  }
  while (url.starts_with('/')) url.remove_prefix(1);
  return std::string(kPageOrigin) + "/" + std::string(url);
}

}  // namespace dorv::shell::gtk
