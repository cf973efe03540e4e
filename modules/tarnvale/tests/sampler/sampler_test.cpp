// One sample against the store, and the sampler task's schedule, failures and cancellation,
// on a clock that the test moves by hand: the grid is exact and nothing waits for real time.
#include "sampler/sample_once.hpp"
#include "sampler/system_sampler.hpp"
#include "sampler/detail/sampler_loop.hpp"

#include <functional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "platform/test_clock.hpp"

namespace tarnvale::sampler {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// What a scripted source does on each call, and what the test reads back afterwards.
struct Script {
  std::vector<TestClock::duration> sleeps;  // per call, on the test clock; none beyond
  std::vector<bool> failures;           // per call; success beyond
  std::vector<TestClock::time_point> calls;
  std::function<void()> after_call;
  bool destroyed = false;
};

// Refresh number n (from 1) takes its scripted time and yields uptime n, or fails.
class ScriptedSource final : public metrics::SystemMetricsSource {
 public:
  explicit ScriptedSource(std::shared_ptr<Script> script) : script_(std::move(script)) {}
  ~ScriptedSource() override { script_->destroyed = true; }

  Result<metrics::SystemSnapshot, metrics::MetricsError> refresh() override {
    Script& s = *script_;
    const std::size_t n = s.calls.size();
    s.calls.push_back(TestClock::now());
    if (n < s.sleeps.size()) TestClock::advance(s.sleeps[n]);
    if (s.after_call) s.after_call();
    if (n < s.failures.size() && s.failures[n]) return unexpected(metrics::MetricsError("sensor " + std::to_string(n + 1) + " gone"));
    metrics::SystemSnapshot snapshot;
    snapshot.uptime_seconds = n + 1;
    return snapshot;
  }

 private:
  std::shared_ptr<Script> script_;
};

std::string uptime_in(const tree::DataStore& store) {
  return json::to_string(store.snapshot_tree()->root().child("system")->child("uptime")->to_json_value());
}

// The ticks that reached `rx` since the last look.
std::uint64_t ticks_taken(tree::TickReceiver& rx) {
  std::uint64_t n = 0;
  while (const auto event = rx.try_recv()) {
    if (const auto* lagged = std::get_if<tree::TickLagged>(&*event)) n += lagged->lost;
    if (std::holds_alternative<std::uint64_t>(*event)) ++n;
  }
  return n;
}

TEST(SampleOnceTest, PublishesTheSubtreeAndSendsATick) {
  auto store = tree::DataStore::create();
  auto ticks = store.subscribe_ticks();
  auto script = std::make_shared<Script>();
  ScriptedSource source(script);
  ASSERT_TRUE(sample_once(source, store));
  EXPECT_EQ(ticks_taken(ticks), 1u);
  EXPECT_EQ(uptime_in(store), "1");
}

TEST(SampleOnceTest, FailedRefreshPublishesNothingAndSendsNoTick) {
  auto store = tree::DataStore::create();
  auto ticks = store.subscribe_ticks();
  auto script = std::make_shared<Script>();
  script->failures = {true, false, true};
  ScriptedSource source(script);

  auto failed = sample_once(source, store);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), metrics::MetricsError("sensor 1 gone"));
  EXPECT_EQ(store.snapshot_tree(), nullptr);
  EXPECT_EQ(ticks_taken(ticks), 0u);

  ASSERT_TRUE(sample_once(source, store));
  const auto published = store.snapshot_tree();
  ASSERT_FALSE(sample_once(source, store));
  EXPECT_EQ(store.snapshot_tree(), published);  // the previous subtree stays
  EXPECT_EQ(ticks_taken(ticks), 1u);
}

// The sampler on a ready store, run until the script cancels it after a number of calls.
class RunSamplerTest : public ::testing::Test {
 protected:
  void SetUp() override { store.publish_system(tree::DataNode::branch()); }

  void run(const std::shared_ptr<Script>& script, TestClock::duration period, std::size_t calls) {
    asio::cancellation_signal signal;
    script->after_call = [&] {
      if (script->calls.size() == calls) signal.emit(asio::cancellation_type::terminal);
    };
    started = TestClock::now();
    asio::co_spawn(io, run_sampler<TestTimer>(std::make_unique<ScriptedSource>(script), store, period),
                   asio::bind_cancellation_slot(signal.slot(), [this](std::exception_ptr e) {
                     completed = true;
                     fault = e;
                   }));
    run_on_test_clock(io, [this] { return completed; });
    script->after_call = nullptr;
  }

  asio::io_context io;
  tree::DataStore store = tree::DataStore::create();
  tree::TickReceiver ticks = store.subscribe_ticks();
  TestClock::time_point started;
  bool completed = false;
  std::exception_ptr fault;
};

TEST_F(RunSamplerTest, LongSampleGetsOneImmediateTickThenTheGridResumes) {
  const TestClock::duration p = 100ms;
  auto script = std::make_shared<Script>();
  // A sample of 2.5 periods, a quick one, one of 0.9 periods, a quick one.
  script->sleeps = {p * 5 / 2, 0ms, p * 9 / 10, 0ms};
  run(script, p, 4);
  ASSERT_TRUE(completed);
  EXPECT_FALSE(fault);
  ASSERT_EQ(script->calls.size(), 4u);
  const auto& c = script->calls;
  // Grid points are started + k × period.
  EXPECT_EQ(c[0] - started, p);          // the timer's first tick takes no sample
  EXPECT_EQ(c[1] - c[0], p * 5 / 2);     // the overdue tick comes once, at once
  EXPECT_EQ(c[2] - started, p * 4);      // then the next grid point, not one period later
  EXPECT_EQ(c[3] - started, p * 5);      // a 0.9-period sample does not delay the next tick
  EXPECT_EQ(ticks_taken(ticks), 1u + 4u);  // one tick per cycle, nothing made up
}

TEST_F(RunSamplerTest, FailedRefreshWritesOneLineAndStillTicks) {
  auto script = std::make_shared<Script>();
  script->failures = {true, true, false};
  ::testing::internal::CaptureStderr();
  run(script, 10ms, 3);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(completed);
  EXPECT_EQ(err, "system metrics refresh failed: sensor 1 gone\nsystem metrics refresh failed: sensor 2 gone\n");
  EXPECT_EQ(ticks_taken(ticks), 4u);
  EXPECT_EQ(uptime_in(store), "3");  // a success after failures publishes normally
}

// The service's loop, on the steady clock: it samples and ends when cancelled. Only the
// test clock's runs above look at its timing.
TEST(RunSystemSamplerTest, SamplesOnTheSteadyClockUntilCancelled) {
  asio::io_context io;
  auto store = tree::DataStore::create();
  store.publish_system(tree::DataNode::branch());
  auto script = std::make_shared<Script>();
  asio::cancellation_signal signal;
  script->after_call = [&] {
    if (script->calls.size() == 2) signal.emit(asio::cancellation_type::terminal);
  };
  bool completed = false;
  std::exception_ptr fault;
  asio::co_spawn(io, run_system_sampler(std::make_unique<ScriptedSource>(script), store, 1ms),
                 asio::bind_cancellation_slot(signal.slot(), [&](std::exception_ptr e) {
                   completed = true;
                   fault = e;
                 }));
  io.run_for(60s);  // returns once the task has ended
  EXPECT_TRUE(completed);
  EXPECT_FALSE(fault);
  EXPECT_EQ(script->calls.size(), 2u);
  EXPECT_TRUE(script->destroyed);
}

// Cancels through the handle between the first cycle (20 ms) and the second (40 ms), then
// ends at once: the handle goes while the task has yet to see the cancellation.
asio::awaitable<void> cancel_and_leave(std::shared_ptr<Script> script, tree::DataStore store) {
  auto executor = co_await asio::this_coro::executor;
  SamplerTask sampler = SamplerTask::spawn(
      executor, run_sampler<TestTimer>(std::make_unique<ScriptedSource>(std::move(script)), std::move(store), 20ms));
  TestTimer later(executor, 30ms);
  co_await later.async_wait(asio::as_tuple(asio::use_awaitable));
  sampler.cancel();
}

TEST(SamplerTaskTest, CancelledWhileWaitingEndsWithoutFaultOrFurtherSamples) {
  asio::io_context io;
  auto store = tree::DataStore::create();
  auto ticks = store.subscribe_ticks();
  store.publish_system(tree::DataNode::branch());
  auto script = std::make_shared<Script>();
  ::testing::internal::CaptureStderr();
  asio::co_spawn(io, cancel_and_leave(script, store), asio::detached);
  run_on_test_clock(io, [&script] { return script->destroyed; }, 200ms);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");  // no fault report
  EXPECT_TRUE(script->destroyed);
  EXPECT_EQ(script->calls.size(), 1u);
  EXPECT_EQ(ticks_taken(ticks), 2u);
}

// Spawns the sampler, then keeps the thread busy for 50 ms before its own first wait.
asio::awaitable<void> busy_spawner(std::shared_ptr<Script> script, tree::DataStore store) {
  auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, run_sampler<TestTimer>(std::make_unique<ScriptedSource>(std::move(script)), std::move(store), 20ms),
                 asio::detached);
  TestClock::advance(50ms);
  TestTimer forever(executor, TestClock::time_point::max());
  co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
}

TEST(SamplerTaskTest, GridStartsWhenTheSpawnerFirstWaits) {
  auto script = std::make_shared<Script>();
  const TestClock::time_point spawned = TestClock::now();
  {
    asio::io_context io;
    auto store = tree::DataStore::create();
    store.publish_system(tree::DataNode::branch());
    asio::co_spawn(io, busy_spawner(script, store), asio::detached);
    run_on_test_clock(io, [&script] { return !script->calls.empty(); }, 200ms);
  }
  ASSERT_FALSE(script->calls.empty());
  // Not an overdue tick at 50 ms: one whole period after the spawner's first wait.
  EXPECT_EQ(script->calls[0] - spawned, 70ms);
}

// The parent holds the handle in its own frame; the runtime's shutdown destroys both
// frames in no set order, and nothing may be touched after it is gone.
asio::awaitable<void> parent_of_sampler(std::shared_ptr<Script> script) {
  auto executor = co_await asio::this_coro::executor;
  auto store = tree::DataStore::create();
  store.publish_system(tree::DataNode::branch());
  [[maybe_unused]] SamplerTask sampler =
      SamplerTask::spawn(executor, run_sampler<TestTimer>(std::make_unique<ScriptedSource>(std::move(script)), store, 10ms));
  TestTimer forever(executor, TestClock::time_point::max());
  co_await forever.async_wait(asio::as_tuple(asio::use_awaitable));
}

TEST(SamplerTaskTest, RuntimeShutdownReleasesTheSourceWithoutResuming) {
  auto script = std::make_shared<Script>();
  {
    asio::io_context io;
    asio::co_spawn(io, parent_of_sampler(script), [](std::exception_ptr) {});
    run_on_test_clock(io, [] { return false; }, 25ms);
  }
  EXPECT_TRUE(script->destroyed);
  EXPECT_EQ(script->calls.size(), 2u);  // at 10 and 20 ms
}

}  // namespace
}  // namespace tarnvale::sampler
