#include "metrics/memory_limit.hpp"

#include <algorithm>
#include <string_view>

#include "metrics/detail/decimal.hpp"
#include "metrics/detail/text_file.hpp"
#include "metrics/detail/text_lines.hpp"
#include "metrics/detail/white_space.hpp"

namespace tarnvale::metrics {

namespace {

// A limit of 4 EiB or more is no limit: no machine has that much memory.
constexpr std::uint64_t kNoLimitFrom = std::uint64_t{1} << 62;

// The limit in the file at `path`, if it sets one.
std::optional<std::uint64_t> limit_in(const std::string& path) {
  TextFile file(path);
  const auto text = file.read();
  if (!text) return std::nullopt;
  const auto limit = parse_decimal(trim_white_space(*text));
  if (!limit || *limit >= kNoLimitFrom) return std::nullopt;
  return limit;
}

void keep_smaller(std::optional<std::uint64_t>& smallest, std::optional<std::uint64_t> limit) {
  if (limit) smallest = std::min(smallest.value_or(*limit), *limit);
}

// The smallest limit that `file_name` sets in the group `group` (a path from the line of
// /proc/self/cgroup, "/" for the root) under `hierarchy`, and in each group above it.
std::optional<std::uint64_t> smallest_limit(const std::string& hierarchy, std::string_view group,
                                            std::string_view file_name) {
  std::optional<std::uint64_t> smallest;
  for (;;) {
    while (group.ends_with('/')) group.remove_suffix(1);
    std::string path = hierarchy;
    path.append(group).append("/").append(file_name);
    keep_smaller(smallest, limit_in(path));
    if (group.empty()) return smallest;
    const std::size_t slash = group.rfind('/');
    group = slash == std::string_view::npos ? std::string_view() : group.substr(0, slash);
  }
}

// Whether the comma-separated `controllers` name `wanted`.
bool names_controller(std::string_view controllers, std::string_view wanted) {
  while (!controllers.empty()) {
    const std::size_t comma = controllers.find(',');
    if (controllers.substr(0, comma) == wanted) return true;
    if (comma == std::string_view::npos) break;
    controllers.remove_prefix(comma + 1);
  }
  return false;
}

}  // namespace

std::optional<std::uint64_t> cgroup_memory_limit(const std::string& root) {
  TextFile groups(root + "/proc/self/cgroup");
  const auto text = groups.read();
  if (!text) return std::nullopt;
  std::optional<std::uint64_t> smallest;
  // Each line is "<hierarchy id>:<controllers>:<path>"; a host with both versions mounted
  // lists both, and the memory controller is in one of them.
  for (std::string_view rest = *text; !rest.empty();) {
    const std::string_view line = take_line(rest);
    const std::size_t first = line.find(':');
    const std::size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) continue;
    const std::string_view id = line.substr(0, first);
    const std::string_view controllers = line.substr(first + 1, second - first - 1);
    const std::string_view group = line.substr(second + 1);
    if (id == "0" && controllers.empty()) {
      keep_smaller(smallest, smallest_limit(root + "/sys/fs/cgroup", group, "memory.max"));
    } else if (names_controller(controllers, "memory")) {
      keep_smaller(smallest, smallest_limit(root + "/sys/fs/cgroup/memory", group, "memory.limit_in_bytes"));
    }
  }
  return smallest;
}

}  // namespace tarnvale::metrics
