#include "service/commands.hpp"
#include "host/dispatcher.hpp"
#include "service/signin.hpp"

namespace dorv::service {
namespace {

// A command whose one argument is `token` and whose answer is what `call` gives for it.
template <class Answer>
host::AsyncHandler token_command(Task<Result<Answer>> (*call)(std::string)) {
  return [call](host::Call& c) -> Task<Result<ordered_json>> {
    CO_TRY(auto token, c.arg<std::string>("token"));
    CO_TRY(auto answer, co_await call(std::move(token)));
    co_return ordered_json(std::move(answer));
  };
}

}  // namespace

void register_signin_commands(host::Dispatcher& d) {
  d.add_sync("sign_in", [](host::Call& c) -> Result<ordered_json> {
    TRY(sign_in(c.app()));
    return ordered_json(nullptr);
  });
  d.add_async("refresh_token", token_command(&refresh_token));
  d.add_async("validate_token", token_command(&validate_token));
}

}  // namespace dorv::service
