// The size of the memory budget: an eighth of the memory the service may use, within its bounds.
#include "server/detail/memory_budget_size.hpp"

#include <gtest/gtest.h>

namespace tarnvale::server {
namespace {

constexpr std::size_t kMiB = std::size_t{1} << 20;

TEST(MemoryBudgetSizeTest, AnEighthOfTheMemoryWithinItsBounds) {
  struct {
    std::uint64_t memory;
    std::size_t budget;
  } cases[] = {
      {0, 80 * kMiB},
      {512 * kMiB, 80 * kMiB},
      {640 * kMiB, 80 * kMiB},
      {1024 * kMiB, 128 * kMiB},
      {2048 * kMiB, 256 * kMiB},
      {std::uint64_t{24} << 30, 256 * kMiB},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.memory);
    EXPECT_EQ(memory_budget_size(c.memory), c.budget);
  }
  // This host's, whatever it is, lies within the bounds.
  EXPECT_GE(memory_budget_size(), kSmallestBudget);
  EXPECT_LE(memory_budget_size(), kLargestBudget);
}

}  // namespace
}  // namespace tarnvale::server
