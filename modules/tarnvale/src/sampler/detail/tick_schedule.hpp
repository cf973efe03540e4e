// The sampler's tick grid: deadlines at t0 + k × period, with missed ticks skipped.
#pragma once

#include <chrono>

namespace tarnvale::sampler {

// The first grid point strictly later than `taken`, for a tick due at `deadline`. A tick
// taken on time gives deadline + period; a late one drops the grid points it passed. Any
// clock's time points will do: the service's steady clock, or a test's.
template <class TimePoint>
TimePoint next_deadline(TimePoint deadline, typename TimePoint::duration period, TimePoint taken) {
  if (taken < deadline) return deadline + period;
  return deadline + period * ((taken - deadline) / period + 1);
}

}  // namespace tarnvale::sampler
