// A synchronous command's round trip through the dispatcher: decode, run, reply.
#include <benchmark/benchmark.h>

#include "support/test_support.hpp"

namespace {

void BM_SyncCommandRoundTrip(benchmark::State& state) {
  dorv::testing::FakeApp f;
  f.register_all();
  std::size_t replies = 0;
  for (auto _ : state) {
    // Built anew on each pass because it is moved into dispatch, so making its JSON counts in the
    // time. A reply that holds an error adds 0.
    dorv::shell::Invocation inv{"open_external", dorv::json{{"url", "https://example.com"}}, "main",
                                [&](dorv::Result<dorv::ordered_json> r) { replies += r.has_value(); }};
    benchmark::DoNotOptimize(f.dispatcher->dispatch(std::move(inv)));
  }
  // A plain total, not divided by iterations: 1000 passes with one successful reply each give
  // 1000.
  state.counters["replies"] = static_cast<double>(replies);
}
BENCHMARK(BM_SyncCommandRoundTrip);

void BM_UnknownCommand(benchmark::State& state) {
  dorv::testing::FakeApp f;
  f.register_all();
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.dispatcher->dispatch({"no_such_command", dorv::json::object(), "main", {}}));
  }
}
BENCHMARK(BM_UnknownCommand);

}  // namespace
