// The budget for what clients make the service hold: the choice of whom to end, and how
// connections and opening handshakes count their input against it from their first byte to
// their end. Output is counted by the stream (stream_test.cpp); the budget's size is the
// server's (memory_budget_size_test.cpp).
#include "websocket/core/memory_budget.hpp"

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "websocket/core/connection.hpp"
#include "websocket/core/server_handshake.hpp"
#include "websocket/frames.hpp"

namespace tarnvale::websocket {
namespace {

using namespace testing;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;

TEST(MemoryBudgetTest, HoldersOfTheMostInAllAreEndedFirstAndOnlyOthersAreTold) {
  auto budget = std::make_shared<MemoryBudget>(100);
  std::vector<std::string> told;
  std::vector<MemoryAccount> accounts;
  for (const char* name : {"a", "b", "c", "d"}) {
    accounts.emplace_back(budget);  // moved as the vector grows: the budget follows
    accounts.back().on_ended([&told, name] { told.push_back(name); });
  }
  MemoryAccount& a = accounts[0];
  MemoryAccount& b = accounts[1];
  MemoryAccount& c = accounts[2];
  MemoryAccount& d = accounts[3];
  // a holds output, b input and output, c input: each kind counts, and so does their sum.
  EXPECT_TRUE(a.hold_output(45));
  EXPECT_TRUE(b.hold_input(20));
  EXPECT_TRUE(b.hold_output(10));
  EXPECT_TRUE(c.hold_input(10));
  EXPECT_EQ(budget->held(), 85u);

  // c's input grows past the limit: a, which holds the most, makes room, whatever its kind.
  EXPECT_TRUE(c.hold_input(40));
  EXPECT_EQ(told, std::vector<std::string>{"a"});
  EXPECT_TRUE(a.ended());
  EXPECT_EQ(a.refusal().display(), "Space limit exceeded: Unsent output over the service's budget: 115 > 100");
  EXPECT_EQ(budget->held(), 70u);
  // An ended account counts nothing more.
  EXPECT_FALSE(a.hold_output(5));
  EXPECT_TRUE(a.hold_output(0));
  EXPECT_EQ(budget->held(), 70u);

  // A reply that can't fit: b asks for output that makes it the largest, so it ends itself,
  // is not told, and nobody else pays for it.
  EXPECT_FALSE(b.hold_output(71));
  EXPECT_EQ(told, std::vector<std::string>{"a"});
  EXPECT_EQ(b.refusal().display(), "Space limit exceeded: Unsent output over the service's budget: 131 > 100");
  EXPECT_EQ(budget->held(), 40u);
  EXPECT_FALSE(c.ended());

  // d's output passes the limit while c holds more: c goes, named after its input.
  EXPECT_TRUE(c.hold_input(60));
  EXPECT_TRUE(d.hold_output(41));
  EXPECT_EQ(told, (std::vector<std::string>{"a", "c"}));
  EXPECT_EQ(c.refusal().display(), "Space limit exceeded: Unfinished input over the service's budget: 101 > 100");
  EXPECT_EQ(budget->held(), 41u);

  // Shrinking, releasing and going away give back.
  EXPECT_TRUE(d.hold_output(9));
  EXPECT_EQ(budget->held(), 9u);
  d.release();
  EXPECT_EQ(budget->held(), 0u);
  EXPECT_TRUE(d.hold_input(7));
  accounts.clear();
  EXPECT_EQ(budget->held(), 0u);
}

// An account moved onto another gives back what that one held, and the budget ends it where
// it went; the account it left counts nothing.
TEST(MemoryBudgetTest, MovedAccountIsFoundWhereItWent) {
  auto budget = std::make_shared<MemoryBudget>(100);
  MemoryAccount large(budget);
  bool told = false;
  large.on_ended([&told] { told = true; });
  MemoryAccount small(budget);
  MemoryAccount target(budget);
  EXPECT_TRUE(large.hold_input(60));
  EXPECT_TRUE(small.hold_input(10));
  EXPECT_TRUE(target.hold_output(20));

  target = std::move(large);
  EXPECT_EQ(target.input(), 60u);
  EXPECT_EQ(budget->held(), 70u);
  EXPECT_TRUE(large.hold_input(1000));  // NOLINT(bugprone-use-after-move): it has no budget now
  EXPECT_EQ(budget->held(), 70u);

  EXPECT_TRUE(small.hold_input(50));
  EXPECT_TRUE(told);
  EXPECT_TRUE(target.ended());
  EXPECT_EQ(budget->held(), 50u);
}

// Feeds `bytes` to `c` in reads of 64 KiB and takes its events: the display text of an
// error, "event" when the last read yielded an event, or "" when more is due.
std::string feed(Connection& c, std::string_view bytes) {
  std::string last;
  for (std::size_t at = 0; at < bytes.size(); at += 64 * kKiB) {
    c.feed(bytes.substr(at, 64 * kKiB));
    last.clear();
    for (;;) {
      auto event = c.next_event();
      if (!event) return event.error().display();
      if (!*event || std::holds_alternative<End>(**event)) break;
      last = "event";
    }
  }
  return last;
}

// The budget's refusal, with the total that passed `limit`.
::testing::Matcher<std::string> refusal_over(std::size_t limit) {
  return ::testing::AllOf(
      ::testing::StartsWith("Space limit exceeded: Unfinished input over the service's budget: "),
      ::testing::EndsWith(" > " + std::to_string(limit)));
}

std::string unfinished(std::size_t size) { return frame(kText, std::string(size, ' ')); }

TEST(MemoryBudgetTest, ConnectionCountsItsUnfinishedMessageUntilItEnds) {
  auto budget = std::make_shared<MemoryBudget>(4 * kMiB);
  Connection c(Role::server, 0, budget);
  EXPECT_EQ(feed(c, unfinished(100 * kKiB)), "");
  EXPECT_GE(budget->held(), 100 * kKiB);
  EXPECT_LE(budget->held(), 256 * kKiB);
  EXPECT_EQ(feed(c, frame(kFin | kContinuation, "{}")), "event");
  EXPECT_LE(budget->held(), 4 * kKiB);

  // A message past the budget ends its own connection and gives everything back.
  EXPECT_EQ(feed(c, unfinished(1536 * kKiB)), "");
  EXPECT_THAT(feed(c, frame(kContinuation, std::string(2 * kMiB, ' '))), refusal_over(4 * kMiB));
  EXPECT_EQ(budget->held(), 0u);
}

// The peer's close mid-message, a reset, and the end of the connection give back what an
// unfinished message held.
TEST(MemoryBudgetTest, EveryEndOfAConnectionGivesBackWhatItHeld) {
  auto budget = std::make_shared<MemoryBudget>(4 * kMiB);
  struct {
    const char* road;
    // Ends the connection before it is destroyed; none where destroying it is the end.
    std::function<void(Connection&)> end;
  } roads[] = {
      {"close", [](Connection& c) { EXPECT_EQ(feed(c, frame(kFin | kClose, close_body(1000, ""))), "event"); }},
      {"reset",
       [](Connection& c) {
         c.end_of_input();
         EXPECT_FALSE(c.next_event());
       }},
      {"destroyed", nullptr},
  };
  for (const auto& r : roads) {
    SCOPED_TRACE(r.road);
    {
      Connection c(Role::server, 0, budget);
      EXPECT_EQ(feed(c, unfinished(500 * kKiB)), "");
      EXPECT_GT(budget->held(), 500 * kKiB);
      if (r.end) {
        r.end(c);
        EXPECT_EQ(budget->held(), 0u);
      }
    }
    EXPECT_EQ(budget->held(), 0u);
  }
}

TEST(MemoryBudgetTest, ConnectionThatHoldsTheMostIsEndedByAnothersInput) {
  auto budget = std::make_shared<MemoryBudget>(2560 * kKiB);
  Connection large(Role::server, 0, budget);
  bool told = false;
  large.account().on_ended([&told] { told = true; });
  Connection small(Role::server, 0, budget);
  EXPECT_EQ(feed(large, unfinished(1536 * kKiB)), "");
  EXPECT_GE(budget->held(), 2 * kMiB);
  EXPECT_LE(budget->held(), 2 * kMiB + 4 * kKiB);

  EXPECT_EQ(feed(small, unfinished(600 * kKiB)), "");
  EXPECT_TRUE(told);
  EXPECT_LE(budget->held(), 1 * kMiB + 68 * kKiB);
  EXPECT_EQ(feed(small, frame(kFin | kContinuation, "{}")), "event");
  auto refused = large.next_event();
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error().display(), refusal_over(2560 * kKiB));
}

TEST(MemoryBudgetTest, OpeningHandshakeCountsWhatItHoldsAndCanBeEnded) {
  auto budget = std::make_shared<MemoryBudget>(6 * kKiB);
  auto read = [](ServerHandshake& h, std::string_view bytes) {
    auto space = h.read_space();
    std::memcpy(space.data(), bytes.data(), bytes.size());
    auto r = h.commit(bytes.size());
    return r ? std::string(*r ? "response" : "") : r.error().display();
  };
  {
    ServerHandshake handshake(budget);
    EXPECT_EQ(read(handshake, "GET / HTTP/1.1\r\nX-Pad: " + std::string(3000, 'p')), "");
    EXPECT_EQ(budget->held(), 4 * kKiB);
    // Ended by another's input: its next read and its end report the refusal.
    MemoryAccount other(budget);
    EXPECT_TRUE(other.hold_input(3 * kKiB));
    EXPECT_EQ(budget->held(), 3 * kKiB);
    const std::string refusal = "Space limit exceeded: Unfinished input over the service's budget: 7168 > 6144";
    EXPECT_EQ(handshake.end_of_input().display(), refusal);
    EXPECT_EQ(read(handshake, "\r\n"), refusal);
  }
  ServerHandshake handshake(budget);
  EXPECT_EQ(handshake.end_of_input().display(), "WebSocket protocol error: Handshake not finished");
}

}  // namespace
}  // namespace tarnvale::websocket
