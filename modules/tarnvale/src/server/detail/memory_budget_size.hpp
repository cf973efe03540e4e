// The size of the memory budget for what clients make the service hold
// (websocket::MemoryBudget), a policy of the service: an eighth of the memory it may use,
// within kSmallestBudget and kLargestBudget.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tarnvale::server {

// Never less than one largest message (whose buffer grows to 64 MiB) with room to spare for
// the ordinary clients beside it; never more than a small share of the host.
inline constexpr std::size_t kSmallestBudget = std::size_t{80} << 20;  // 80 MiB
inline constexpr std::size_t kLargestBudget = std::size_t{256} << 20;  // 256 MiB

// The budget for a service that may use `memory` bytes: an eighth of it, within
// kSmallestBudget and kLargestBudget.
std::size_t memory_budget_size(std::uint64_t memory);

// The budget for this service: from the host's memory, or the memory limit of its control
// group where that is smaller. Read once, at start.
std::size_t memory_budget_size();

}  // namespace tarnvale::server
