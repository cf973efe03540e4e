// The pause of accepting, on a clock that the test moves by hand: the wait doubles with each
// failure up to its longest and starts again once an accept takes a connection, and a pause
// writes one line as it starts and one once accepting has worked for a second.
#include "server/detail/accept_pause.hpp"

#include <cerrno>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include "platform/test_clock.hpp"

namespace tarnvale::server {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using Pause = BasicAcceptPause<TestTimer>;

// Runs `script` on the test clock until it is done.
template <class Script>
void run(asio::io_context& io, Script& script) {
  bool done = false;
  asio::co_spawn(io, script(), [&done](std::exception_ptr fault) {
    EXPECT_FALSE(fault);
    done = true;
  });
  run_on_test_clock(io, [&done] { return done; }, 60s);
  ASSERT_TRUE(done);
}

TEST(AcceptPauseTest, WaitDoublesUpToTheLongestAndStartsAgainOnceAConnectionIsTaken) {
  testing::internal::CaptureStderr();
  asio::io_context io;
  Pause pause(io.get_executor());
  std::vector<std::chrono::milliseconds> waits;
  auto script = [&]() -> asio::awaitable<void> {
    auto fail = [&](std::optional<TestClock::time_point> sooner) -> asio::awaitable<void> {
      const TestClock::time_point start = TestClock::now();
      co_await pause.failed(EMFILE, sooner);
      waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(TestClock::now() - start));
    };
    for (int i = 0; i < 9; ++i) co_await fail(std::nullopt);
    // No connection waiting is not one taken: the wait stays long.
    pause.found_none();
    co_await fail(std::nullopt);
    pause.accepted();
    co_await fail(std::nullopt);
    co_await fail(std::nullopt);
    // A handshake's grace that runs out first ends the wait then; the next one is longer still.
    co_await fail(TestClock::now() + 3ms);
    co_await fail(std::nullopt);
  };
  run(io, script);
  (void)testing::internal::GetCapturedStderr();
  EXPECT_EQ(waits, (std::vector<std::chrono::milliseconds>{5ms, 10ms, 20ms, 40ms, 80ms, 160ms, 320ms, 640ms, 1000ms,
                                                           1000ms, 5ms, 10ms, 3ms, 40ms}));
}

TEST(AcceptPauseTest, APauseWritesOneLineAsItStartsAndOneOnceAcceptingHasWorkedForASecond) {
  const std::string paused = "accepting connections paused: No file descriptors available (os error 24)\n";
  testing::internal::CaptureStderr();
  asio::io_context io;
  Pause pause(io.get_executor());
  TestTimer timer(io.get_executor());
  auto script = [&]() -> asio::awaitable<void> {
    auto until = [&](TestClock::time_point when) -> asio::awaitable<void> {
      timer.expires_at(when);
      co_await timer.async_wait(asio::use_awaitable);
    };
    co_await pause.failed(EMFILE);
    co_await pause.failed(EMFILE);
    pause.found_none();
    co_await until(TestClock::now() + 500ms);
    // A failure while the pause settles: it goes on, a second from this failure.
    co_await pause.failed(EMFILE);
    const TestClock::time_point last_failure = TestClock::now() - 20ms;
    pause.accepted();
    co_await until(last_failure + 999ms);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), paused);
    testing::internal::CaptureStderr();
    co_await until(last_failure + 1001ms);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "accepting connections resumed: 3 accepts failed while paused\n");
    // The next failure starts a pause of its own.
    testing::internal::CaptureStderr();
    co_await pause.failed(EMFILE);
  };
  run(io, script);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), paused);
}

}  // namespace
}  // namespace tarnvale::server
