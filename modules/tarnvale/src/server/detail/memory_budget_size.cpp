/*
 * Turns the smaller of host memory and control-group limit into a budget size.
 */
#include "server/detail/memory_budget_size.hpp"

#include <sys/sysinfo.h>

#include <algorithm>

#include "metrics/memory_limit.hpp"

namespace tarnvale::server {

std::size_t memory_budget_size(std::uint64_t memory) {
  // 4 GiB gives 512 MiB, cut to 256 MiB; 512 MiB gives 64 MiB, raised to 80 MiB.
  return static_cast<std::size_t>(std::clamp<std::uint64_t>(memory / 8, kSmallestBudget, kLargestBudget));
}

std::size_t memory_budget_size() {
  struct sysinfo info {};
  // totalram counts units of mem_unit bytes; a failed sysinfo gives 0, which the clamp raises to
  // kSmallestBudget.
  const std::uint64_t host_memory = ::sysinfo(&info) == 0 ? std::uint64_t{info.totalram} * info.mem_unit : 0;
  return memory_budget_size(std::min(host_memory, metrics::cgroup_memory_limit().value_or(host_memory)));
}

}  // namespace tarnvale::server
