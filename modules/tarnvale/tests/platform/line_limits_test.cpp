// The limits of the log's kinds of line: each limited kind is written at the rate with its own
// summary, kinds are limited apart, the pause and resume lines never, and a second's summary
// comes before the next line of its kind.
#include "platform/detail/line_limits.hpp"

#include <string>

#include <gtest/gtest.h>

namespace tarnvale::platform {
namespace {

using namespace std::chrono_literals;
using Clock = LineLimits::Clock;

// What the log would write: the summaries that LineLimits queues, and each line it admits.
struct Log {
  LineLimits limits;
  LineQueue queue{ErrorLog::kQueueBytes};

  void write(LineKind kind, Clock::time_point now, std::string_view line) {
    if (limits.admit(kind, now, queue)) queue.push({line});
  }

  std::string take() {
    std::string out;
    while (!queue.empty()) {
      const std::string_view chunk = queue.front(4096);
      out.append(chunk);
      queue.written(chunk.size());
    }
    return out;
  }
};

std::string lines(int n, std::string_view line) {
  std::string out;
  for (int i = 0; i < n; ++i) out.append(line).push_back('\n');
  return out;
}

TEST(LineLimitsTest, EachLimitedKindIsWrittenAtTheRateWithASummaryOfItsOwn) {
  struct {
    LineKind kind;
    std::string_view summary;
  } cases[] = {
      {LineKind::connection_failure, "WebSocket connection failures: 5 more in the last second, not written\n"},
      {LineKind::refresh_failure, "system metrics refresh failures: 5 more in the last second, not written\n"},
      {LineKind::internal_fault, "internal faults: 5 more in the last second, not written\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    Log log;
    const Clock::time_point t0{};
    for (int i = 0; i < 15; ++i) log.write(c.kind, t0 + i * 1ms, "x");
    EXPECT_EQ(log.take(), lines(10, "x"));
    EXPECT_EQ(log.limits.summary_due(), t0 + 1s);
    log.limits.summarize_ended(t0 + 999ms, log.queue);
    EXPECT_EQ(log.take(), "");
    log.limits.summarize_ended(t0 + 1s, log.queue);
    EXPECT_EQ(log.take(), c.summary);
    EXPECT_EQ(log.limits.summary_due(), std::nullopt);
  }
}

TEST(LineLimitsTest, KindsAreLimitedApartAndAcceptingLinesNever) {
  Log log;
  const Clock::time_point t0{};
  for (int i = 0; i < 12; ++i) log.write(LineKind::connection_failure, t0, "c");
  for (int i = 0; i < 100; ++i) log.write(LineKind::accepting, t0, "a");
  for (int i = 0; i < 11; ++i) log.write(LineKind::internal_fault, t0 + 500ms, "f");
  EXPECT_EQ(log.take(), lines(10, "c") + lines(100, "a") + lines(10, "f"));

  // Each kind's summary is due at the end of its own second.
  EXPECT_EQ(log.limits.summary_due(), t0 + 1s);
  log.limits.summarize_ended(t0 + 1s, log.queue);
  EXPECT_EQ(log.take(), "WebSocket connection failures: 2 more in the last second, not written\n");
  EXPECT_EQ(log.limits.summary_due(), t0 + 1500ms);

  // At the end, what is left out is summarized whatever the second.
  log.limits.summarize_all(log.queue);
  EXPECT_EQ(log.take(), "internal faults: 1 more in the last second, not written\n");
  log.limits.summarize_all(log.queue);
  EXPECT_EQ(log.take(), "");
}

// A line that comes after its kind's second has ended, before the log's timer has summarized
// it, follows the summary of that second; the next second's count starts anew.
TEST(LineLimitsTest, SummaryComesBeforeTheNextLineOfItsKind) {
  Log log;
  const Clock::time_point t0{};
  for (int i = 0; i < 13; ++i) log.write(LineKind::connection_failure, t0, "first second");
  log.write(LineKind::refresh_failure, t0 + 1500ms, "other kind");
  log.write(LineKind::connection_failure, t0 + 1500ms, "next second");
  EXPECT_EQ(log.take(), lines(10, "first second") + "other kind\n" +
                            "WebSocket connection failures: 3 more in the last second, not written\n" +
                            "next second\n");
  EXPECT_EQ(log.limits.summary_due(), std::nullopt);
  log.limits.summarize_all(log.queue);
  EXPECT_EQ(log.take(), "");
}

}  // namespace
}  // namespace tarnvale::platform
