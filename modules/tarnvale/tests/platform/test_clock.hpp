// A steady clock that moves only when the test moves it, and timers on it: code that waits on
// any waitable timer runs on it exactly, and nothing waits for real time.
#pragma once

#include <chrono>
#include <functional>

#include <boost/asio/basic_waitable_timer.hpp>
#include <boost/asio/io_context.hpp>

namespace tarnvale {

struct TestClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<TestClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept { return current; }
  static void advance(duration d) { current += d; }

  static inline time_point current{std::chrono::hours(1)};
};

// The reactor cannot see the test clock move, so it is told that a timer may be due at every
// look: each poll of the io_context compares the timers with the test clock's time.
struct TestWaitTraits {
  static TestClock::duration to_wait_duration(const TestClock::duration&) { return TestClock::duration::zero(); }
  static TestClock::duration to_wait_duration(const TestClock::time_point&) { return TestClock::duration::zero(); }
};

using TestTimer = boost::asio::basic_waitable_timer<TestClock, TestWaitTraits>;

// Runs what is ready, then moves the test clock on a millisecond at a time, until `done()`
// or until `limit` has passed on the test clock.
inline void run_on_test_clock(boost::asio::io_context& io, const std::function<bool()>& done,
                              TestClock::duration limit = std::chrono::seconds(10)) {
  const TestClock::time_point end = TestClock::now() + limit;
  for (;;) {
    io.poll();
    if (done() || TestClock::now() >= end) return;
    TestClock::advance(std::chrono::milliseconds(1));
  }
}

}  // namespace tarnvale
