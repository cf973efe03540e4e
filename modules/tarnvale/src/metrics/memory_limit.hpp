// The memory limit that the process's own control group sets, read from the files of the
// kernel under a file-system root ("/" on a host, a folder of fixtures in tests).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tarnvale::metrics {

// The smallest memory limit of the process's control group and of the groups above it, which
// bind it too: cgroup v2's memory.max of the group named by the "0::<path>" line of
// /proc/self/cgroup, under /sys/fs/cgroup; cgroup v1's memory.limit_in_bytes of the group
// named by the line whose controllers include "memory", under /sys/fs/cgroup/memory. A group
// whose file is missing or unreadable sets none; so do "max" and values past any real memory
// (cgroup v1's figure for "no limit" is 9223372036854771712). None when no group sets one.
std::optional<std::uint64_t> cgroup_memory_limit(const std::string& root = "/");

}  // namespace tarnvale::metrics
