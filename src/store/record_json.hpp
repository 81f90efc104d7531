#pragma once
// Builds a record's JSON object with its keys in field order, straight into the object's storage:
// ordered_json's operator[] searches the keys on every insertion, which adds up over lists of
// thousands of records.
#include <optional>
#include <type_traits>
#include <utility>

#include "core/json.hpp"
#include "store/sqlite.hpp"

namespace dorv::store {

class RecordJson {
 public:
  explicit RecordJson(std::size_t fields) : value_(ordered_json::value_t::object) { storage().reserve(fields); }

  template <class T>
  RecordJson& add(const char* key, T&& value) {
    storage().emplace_back(key, json_of(std::forward<T>(value)));
    return *this;
  }

  ordered_json take() { return std::move(value_); }

 private:
  using Storage = ordered_json::object_t::Container;
  Storage& storage() { return static_cast<Storage&>(value_.get_ref<ordered_json::object_t&>()); }

  // An absent optional value is written as null.
  template <class T>
  static ordered_json json_of(T&& value) {
    if constexpr (sqlite::detail::is_optional<std::remove_cvref_t<T>>) {
      return value ? ordered_json(*std::forward<T>(value)) : ordered_json(nullptr);
    } else {
      return ordered_json(std::forward<T>(value));
    }
  }

  ordered_json value_;
};

}  // namespace dorv::store
