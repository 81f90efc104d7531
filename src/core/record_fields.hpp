#pragma once
// A record's JSON keys, written once: a tuple of {key, member pointer} in the order of the record's
// JSON object, read by both its encoder and its decoder. The members keep the code's own names.
#include <cstddef>
#include <tuple>
#include <utility>

namespace dorv {

template <class Record, class T>
struct Field {
  using Type = T;
  const char* key;
  T Record::*member;
};

template <class Record, class T>
constexpr Field<Record, T> field(const char* key, T Record::*member) {
  return {key, member};
}

template <class... Fields>
constexpr std::size_t field_count(const std::tuple<Fields...>&) {
  return sizeof...(Fields);
}

// Calls f(field) for each field in order.
template <class... Fields, class F>
constexpr void for_each_field(const std::tuple<Fields...>& fields, F&& f) {
  std::apply([&](const auto&... each) { (f(each), ...); }, fields);
}

// Calls f(field, index) for each field in order while f returns true; whether every call did.
template <class... Fields, class F>
constexpr bool every_field(const std::tuple<Fields...>& fields, F&& f) {
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return (f(std::get<I>(fields), I) && ...);
  }(std::index_sequence_for<Fields...>{});
}

}  // namespace dorv
