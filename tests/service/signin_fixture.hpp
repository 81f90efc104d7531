#pragma once
// An application on the fake shell whose web service is the stand-in, with a fake secret store,
// the token cache, the log in a temp file, and the sign-in commands and deep-link listener installed.
#include "service/commands.hpp"
#include "peers/web_service.hpp"
#include "platform/fake/fake_secret_store.hpp"
#include "service/auth_token_cache.hpp"
#include "service/test_env.hpp"
#include "service/request_frame.hpp"
#include "service/signin.hpp"
#include "service/token_store.hpp"
#include "support/test_support.hpp"

namespace dorv::testing {

struct SignInApp {
  SignInApp() {
    f.app->service_registry().manage<platform::SecretStore>(secrets);
    f.app->state().manage(cache);
    service::register_signin_commands(*f.dispatcher);
    service::install_deep_link_handler(f.app);
  }
  ~SignInApp() { f.runtime.wait_idle(); }

  // Hands a payload to the listener as the shell does, and waits for any exchange it started.
  void deliver(const ordered_json& payload) {
    (void)f.shell.emit(service::kDeepLinkEvent, payload);
    f.runtime.wait_idle();
  }
  // The callback events in order: "success:{token}" or "error:{text}".
  std::vector<std::string> callbacks() const {
    std::vector<std::string> out;
    for (const auto& e : f.shell.events()) {
      if (e.event == service::kCallbackSuccess) out.push_back("success:" + e.payload["token"].get<std::string>());
      if (e.event == service::kCallbackError) out.push_back("error:" + e.payload.get<std::string>());
    }
    return out;
  }
  std::optional<std::string> cached() {
    auto lock = cache->lock();
    return lock ? **lock : std::nullopt;
  }
  std::optional<std::string> stored() const { return secrets->get(service::kTokenItem); }
  std::string log_text() const { return logs.text(); }

  FakeApp f;
  LogCapture logs{f.dir.path() / "logs" / "dorv.log"};
  WebServiceStandIn server;
  EnvGuard base{service::kBaseUrlVariable, server.base_url()};
  std::shared_ptr<platform::fake::FakeSecretStore> secrets = std::make_shared<platform::fake::FakeSecretStore>();
  std::shared_ptr<service::AuthTokenCache> cache = std::make_shared<service::AuthTokenCache>();
};

}  // namespace dorv::testing
