#include "host/state_registry.hpp"

#include <gtest/gtest.h>

namespace dorv::host {
namespace {

struct Slot {
  int value = 0;
};
struct Other {};

// The maker may read the registry (it runs outside its lock), and runs once: later calls get the
// object registered first.
TEST(StateRegistryTest, GetOrManageMakesOnceAndMayReadTheRegistry) {
  StateRegistry registry;
  registry.manage(std::make_shared<Other>());
  int made = 0;
  auto make = [&] {
    ++made;
    EXPECT_NE(registry.get<Other>(), nullptr);
    return std::make_shared<Slot>(Slot{7});
  };
  auto first = registry.get_or_manage<Slot>(make);
  auto second = registry.get_or_manage<Slot>(make);
  EXPECT_EQ(made, 1);
  EXPECT_EQ(first, second);
  EXPECT_EQ(first->value, 7);
  EXPECT_EQ(registry.get<Slot>(), first);
  // One registered before keeps its place.
  EXPECT_EQ(registry.get_or_manage<Other>(), registry.get<Other>());
}

}  // namespace
}  // namespace dorv::host
