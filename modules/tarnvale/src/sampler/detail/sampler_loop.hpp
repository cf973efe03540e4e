// The sampler's loop over any waitable timer: asio::steady_timer in the service, and in the
// tests a timer on a clock that the test moves by hand, so that the grid is exact.
#pragma once

#include <chrono>
#include <memory>
#include <stdexcept>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_state.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "metrics/system_metrics_source.hpp"
#include "sampler/detail/tick_schedule.hpp"
#include "sampler/sample_once.hpp"
#include "tree/data_store.hpp"

namespace tarnvale::sampler {

// Writes "system metrics refresh failed: <message>" to standard error.
void report_refresh_failure(const metrics::MetricsError& error);

// run_system_sampler() on the clock of `Timer` (a boost::asio::basic_waitable_timer).
template <class Timer>
boost::asio::awaitable<void> run_sampler(std::unique_ptr<metrics::SystemMetricsSource> source, tree::DataStore store,
                                         std::chrono::nanoseconds period) {
  namespace asio = boost::asio;
  using Clock = typename Timer::clock_type;
  if (!source) throw std::invalid_argument("sampler needs a metrics source");
  if (period <= std::chrono::nanoseconds::zero()) throw std::invalid_argument("sampler period must be positive");
  // Cancellation ends the task quietly at its next look below, instead of as an exception.
  co_await asio::this_coro::throw_if_cancelled(false);
  const asio::cancellation_state cancellation = co_await asio::this_coro::cancellation_state;
  const auto cancelled = [&cancellation] { return cancellation.cancelled() != asio::cancellation_type::none; };
  auto executor = co_await asio::this_coro::executor;
  // co_spawn runs a coroutine inline up to its first wait; the task's life, and so its
  // grid, starts only once the spawner itself waits.
  co_await asio::post(executor, asio::use_awaitable);
  Timer timer(executor);
  const auto step = std::chrono::duration_cast<typename Clock::duration>(period);
  typename Clock::time_point deadline = Clock::now();
  for (bool first = true; !cancelled(); first = false) {
    timer.expires_at(deadline);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    // Also when the wait had completed before the cancellation arrived.
    if (cancelled()) co_return;
    deadline = next_deadline(deadline, step, Clock::now());
    if (first) continue;
    if (auto sampled = sample_once(*source, store); !sampled) {
      report_refresh_failure(sampled.error());
      store.notify_tick();
    }
  }
}

}  // namespace tarnvale::sampler
