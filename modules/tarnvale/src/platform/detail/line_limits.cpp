/*
 * Keeps one LineRate per line kind and turns what each rate counts as left out into summary lines
 * in the caller's queue. admit() is the gate for each line; summarize_ended() and summary_due()
 * let the caller's timer flush seconds that ended with no later line of their kind, and
 * summarize_all() flushes whatever remains at the end.
 */
#include "platform/detail/line_limits.hpp"

#include <string>
#include <utility>

namespace tarnvale::platform {

namespace {

// Builds the array by pack expansion, one element per index; (void)Kind only drives the expansion,
// so every rate starts with the same limit.
template <std::size_t... Kind>
std::array<LineRate, sizeof...(Kind)> rates(std::index_sequence<Kind...>) {
  return {((void)Kind, LineRate(ErrorLog::kLinesPerSecond))...};
}

void summarize(std::size_t kind, std::uint64_t left_out, LineQueue& queue) {
  // Nothing was left out, so no summary line is queued.
  if (left_out == 0) return;
  queue.push({kind_row(static_cast<LineKind>(kind))->summary_subject, ": ", std::to_string(left_out),
              " more in the last second, not written"});
}

}  // namespace

LineLimits::LineLimits() : rates_(rates(std::make_index_sequence<kLineKinds>())) {}

bool LineLimits::admit(LineKind kind, Clock::time_point now, LineQueue& queue) {
  if (!kind_row(kind)->limited) return true;
  const auto index = static_cast<std::size_t>(kind);
  LineRate& rate = rates_[index];
  // The summary of a second that has ended comes before the first line of the next.
  summarize(index, rate.take_summary(now), queue);
  return rate.admit(now);
}

void LineLimits::summarize_ended(Clock::time_point now, LineQueue& queue) {
  for (std::size_t kind = 0; kind < kLineKinds; ++kind) summarize(kind, rates_[kind].take_summary(now), queue);
}

std::optional<LineLimits::Clock::time_point> LineLimits::summary_due() const {
  std::optional<Clock::time_point> earliest;
  for (const LineRate& rate : rates_) {
    if (const auto due = rate.summary_due(); due && (!earliest || *due < *earliest)) earliest = due;
  }
  return earliest;
}

void LineLimits::summarize_all(LineQueue& queue) {
  for (std::size_t kind = 0; kind < kLineKinds; ++kind) summarize(kind, rates_[kind].take_all(), queue);
}

}  // namespace tarnvale::platform
