#include "app/command_groups.hpp"
#include "app/dispatcher.hpp"
#include "service/signin.hpp"

namespace dorv::service {

void register_signin_commands(app::Dispatcher& d) {
  d.add_sync("sign_in", [](app::Call& c) -> Result<ordered_json> {
    TRY(sign_in(c.app()));
    return ordered_json(nullptr);
  });
  d.add_async("refresh_token", [](app::Call& c) -> Task<Result<ordered_json>> {
    auto token = c.arg<std::string>("token");
    if (!token) co_return fail(std::move(token).error());
    auto fresh = co_await refresh_token(std::move(*token));
    if (!fresh) co_return fail(std::move(fresh).error());
    co_return ordered_json(std::move(*fresh));
  });
  d.add_async("validate_token", [](app::Call& c) -> Task<Result<ordered_json>> {
    auto token = c.arg<std::string>("token");
    if (!token) co_return fail(std::move(token).error());
    auto user = co_await validate_token(std::move(*token));
    if (!user) co_return fail(std::move(user).error());
    co_return ordered_json(std::move(*user));
  });
}

}  // namespace dorv::service
