/*
 * Reads, stores and clears secrets through libsecret's blocking calls, finding each item by its
 * service and account. The three methods pass the same schema and attribute names, which is what
 * lets one find what another stored. An error reported by the library becomes a failed result,
 * while an item that does not exist is not a failure.
 */
#include "platform/linux/libsecret_store.hpp"

#include <libsecret/secret.h>

#include "core/glib_handle.hpp"

namespace dorv::platform::linux_impl {
namespace {

// Items are found by their two attributes alone, so that an item made by another tool for the
// same service and account is the same item.
const SecretSchema* schema() {
  // Static because the library is given a pointer to it. The entry with the null name ends the
  // attribute list.
  static const SecretSchema s = {
      "com.dorv.app.Secret",
      SECRET_SCHEMA_DONT_MATCH_NAME,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

using SecretValuePtr = Shared<SecretValue, secret_value_ref, secret_value_unref>;

std::string describe(const GErrorPtr& error) {
  return error && error->message ? error->message : "secret service error";
}

}  // namespace

Result<std::optional<std::string>> LibsecretStore::read(const SecretItem& item) {
  GErrorPtr error;
  SecretValuePtr value(secret_password_lookup_binary_sync(
      schema(), nullptr, error.out(), "service", item.service.c_str(), "account", item.account.c_str(), nullptr));
  if (error) return fail(describe(error));
  // Null without an error means that no item matched.
  if (!value) return std::optional<std::string>{};
  gsize length = 0;
  const gchar* bytes = secret_value_get(value.get(), &length);
  // The length is passed on so that a secret with zero bytes inside comes back whole.
  return std::optional<std::string>(std::string(bytes ? bytes : "", bytes ? length : 0));
}

Status LibsecretStore::write(const SecretItem& item, std::string_view bytes) {
  // The explicit size matters because a string_view need not end in a zero byte.
  SecretValuePtr value(secret_value_new(bytes.data(), static_cast<gssize>(bytes.size()), "text/plain"));
  GErrorPtr error;
  // The label is what keyring programs show; lookups do not use it.
  std::string label = item.service + " " + item.account;
  gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr,
                                                      error.out(), "service", item.service.c_str(), "account",
                                                      item.account.c_str(), nullptr);
  if (error) return fail(describe(error));
  if (!stored) return fail("the secret service did not store the item");
  return ok();
}

Status LibsecretStore::remove(const SecretItem& item) {
  GErrorPtr error;
  secret_password_clear_sync(schema(), nullptr, error.out(), "service", item.service.c_str(), "account", item.account.c_str(),
                             nullptr);
  // The call's return value is left aside: false without an error means there was nothing to
  // clear, which counts as success.
  if (error) return fail(describe(error));
  return ok();
}

}  // namespace dorv::platform::linux_impl
