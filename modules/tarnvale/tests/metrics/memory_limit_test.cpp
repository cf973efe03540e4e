// The memory limit of the process's own control group, read from fixture roots that hold
// proc/self/cgroup and the files under sys/fs/cgroup.
#include "metrics/memory_limit.hpp"

#include <gtest/gtest.h>

#include "metrics/fake_host.hpp"

namespace tarnvale::metrics {
namespace {

TEST(CgroupMemoryLimitTest, TakesTheSmallestLimitOfTheGroupAndTheGroupsAboveIt) {
  struct Case {
    const char* root;
    std::optional<std::uint64_t> want;
  } cases[] = {
      {"v2_limit", 536870912},      // the group's own, below its parent's
      {"v2_max", std::nullopt},     // "max" all the way up
      {"v2_parent", 268435456},     // the group has none; the slice above it has
      {"v1_limit", 268435456},      // the line of the memory controller, among others
      {"v1_unlimited", std::nullopt},  // the figure v1 writes for "no limit"
      {"v1_container", 134217728},  // the group's folder is not there: the mount's root has it
      {"absent", std::nullopt},     // no proc/self/cgroup
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.root);
    EXPECT_EQ(cgroup_memory_limit(testing::fixture(std::string("cgroup/") + c.root)), c.want);
  }
}

}  // namespace
}  // namespace tarnvale::metrics
