#include "app/config.hpp"

namespace dorv::app {

Result<AppConfig> build_app_context() {
  AppConfig c;
  c.product_name = "dorv";
  c.version = kVersion;
  c.identifier = "com.dorv.app";
  c.deep_link_scheme = "dorv";
  // Releases are signed offline with the secret key that matches this public key; the secret key
  // is not in the repository (scripts/update-key makes a pair and signs).
  c.update_endpoint = "https://dorv-releases.s3.eu-west-3.amazonaws.com/latest.json";
  c.update_public_key =
      "dW50cnVzdGVkIGNvbW1lbnQ6IG1pbmlzaWduIHB1YmxpYyBrZXk6IEE3QTc4NjMxMTlGQ0EzQUEK"
      "UldTcW8vd1pNWWFucDljT1ZEWUZBRGtpTjh5a2xRL21HWEhGWmpzem9aZkQ4ZFpIRnBMdmRGdDgK";

  shell::WindowSpec& w = c.main_window;
  w.label = "main";
  w.url = "index.html";
  w.title = "Dorv";
  w.width = 1200;
  w.height = 800;
  w.visible = false;
  w.transparent = true;
  w.decorations = false;
  w.always_on_top = true;
  w.content_protected = true;
  w.resizable = false;
  w.focus = true;
  w.focusable = true;
  w.shadow = true;
  return c;
}

}  // namespace dorv::app
