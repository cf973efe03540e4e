// The pause of accepting for want of descriptors or memory: how long the accept loop waits
// before it tries again, and the lines that tell when accepting paused and when it resumed.
// The wait starts at kFirstPause after an accept that took a connection and doubles with each
// failure, up to kLongestPause; the lines come one pair per pause however many accepts fail
// in it, so connection churn at the limit cannot turn each accept into a line.
//
// On any waitable timer: asio::steady_timer in the service (AcceptPause), and in the tests a
// timer on a clock that the test moves by hand.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarnvale::server {

// "accepting connections paused: <error of code>"
void write_accept_paused_line(int code);
// "accepting connections resumed: <failures> accepts failed while paused"
void write_accept_resumed_line(std::uint64_t failures);

template <class Timer>
class BasicAcceptPause {
 public:
  using Clock = typename Timer::clock_type;
  // The wait after the first failure that follows an accept that took a connection, and the
  // longest wait, which each further failure doubles towards.
  static constexpr std::chrono::milliseconds kFirstPause{5};
  static constexpr std::chrono::milliseconds kLongestPause{1000};
  // How long accepting must work after the last failed accept for the pause to be over.
  static constexpr std::chrono::seconds kSettle{1};

  explicit BasicAcceptPause(const boost::asio::any_io_executor& executor) : wait_(executor), settle_(executor) {}
  BasicAcceptPause(const BasicAcceptPause&) = delete;
  BasicAcceptPause& operator=(const BasicAcceptPause&) = delete;

  // An accept failed for want of `code` (EMFILE, ENOMEM, …). The first failure outside a
  // pause starts one: "accepting connections paused: <error>". Completes when accepting is
  // to be tried again: after this failure's wait, or at `sooner` when that comes first.
  boost::asio::awaitable<void> failed(int code, std::optional<typename Clock::time_point> sooner = std::nullopt) {
    last_failure_ = Clock::now();
    worked_since_failure_ = false;
    ++failures_;
    if (!paused_) {
      paused_ = true;
      write_accept_paused_line(code);
    }
    auto until = last_failure_ + next_pause_;
    if (sooner) until = std::min(until, *sooner);
    wait_.expires_at(until);
    co_await wait_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    next_pause_ = std::min(next_pause_ * 2, kLongestPause);
  }

  // An accept took a connection: the next failure waits kFirstPause again.
  void accepted() {
    next_pause_ = kFirstPause;
    worked();
  }

  // An accept found no connection waiting: at the limit accept fails whether or not one
  // waits, so accepting works again, though the wait goes on doubling until one is taken.
  void found_none() { worked(); }

 private:
  // Once accepting has worked for kSettle after the last failed accept, the pause is over:
  // "accepting connections resumed: <n> accepts failed while paused".
  void worked() {
    if (!paused_ || worked_since_failure_) return;
    worked_since_failure_ = true;
    if (!settling_) settle_at(last_failure_ + kSettle);
  }

  void settle_at(typename Clock::time_point when) {
    settling_ = true;
    settle_.expires_at(when);
    settle_.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;  // the timer is gone, and with it this object
      settling_ = false;
      // A failure since the timer was set: the pause goes on, and the next accept that works
      // settles again.
      if (!worked_since_failure_) return;
      if (Clock::now() < last_failure_ + kSettle) {
        settle_at(last_failure_ + kSettle);
        return;
      }
      write_accept_resumed_line(failures_);
      paused_ = false;
      failures_ = 0;
    });
  }

  Timer wait_;
  Timer settle_;
  std::chrono::milliseconds next_pause_ = kFirstPause;
  bool paused_ = false;
  bool worked_since_failure_ = false;
  bool settling_ = false;
  std::uint64_t failures_ = 0;
  typename Clock::time_point last_failure_;
};

using AcceptPause = BasicAcceptPause<boost::asio::steady_timer>;

}  // namespace tarnvale::server
