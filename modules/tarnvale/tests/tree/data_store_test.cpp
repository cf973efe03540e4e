// The store's ready flag, snapshots, and the tick channel's numbering, lag and wake-ups.
#include "tree/data_store.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "json/writer.hpp"

namespace tarnvale::tree {
namespace {

// A branch with one leaf, named `name`, whose value is 1. Different names let two published trees
// be told apart in their JSON.
DataNode system_with(const char* name) {
  DataNode n = DataNode::branch();
  n.insert(name, DataNode::leaf(std::uint64_t{1}));
  return n;
}

class DataStoreTest : public ::testing::Test {
 protected:
  // A fresh store for each test, so tick numbering starts over every time.
  DataStore store = DataStore::create();
};

TEST_F(DataStoreTest, NewStoreIsNotReadyAndIssuesNoTicks) {
  EXPECT_EQ(store.snapshot_tree(), nullptr);
  auto rx = store.subscribe_ticks();
  store.notify_tick();
  EXPECT_FALSE(rx.try_recv().has_value());
  // The tick asked for before the store was ready used up no number.
  store.publish_system(system_with("a"));
  // The first publish is the first numbered tick, so a receiver taken before it sees 1.
  EXPECT_EQ(rx.try_recv(), TickEvent(std::uint64_t{1}));
}

// Ticks issued before a receiver subscribes are not delivered to it. The publish uses number 1, so
// the four ticks after it take 2 to 5 and the next one is 6.
TEST_F(DataStoreTest, FirstPublishWithoutReceiversUsesUpTickOne) {
  store.publish_system(system_with("a"));
  EXPECT_NE(store.snapshot_tree(), nullptr);
  auto rx = store.subscribe_ticks();
  EXPECT_FALSE(rx.try_recv().has_value());
  for (int i = 0; i < 4; ++i) store.notify_tick();
  auto late = store.subscribe_ticks();
  store.notify_tick();
  // `late` subscribed after tick 5, so only 6 is in its queue, while `rx` still holds 2 onward.
  EXPECT_EQ(late.try_recv(), TickEvent(std::uint64_t{6}));
  EXPECT_EQ(rx.try_recv(), TickEvent(std::uint64_t{2}));
}

TEST_F(DataStoreTest, LaggingReceiverIsToldTheLossThenGetsTheSixteenNewest) {
  struct Case {
    int sent;
    std::uint64_t lost;
  } cases[] = {{17, 1}, {20, 4}};
  store.publish_system(system_with("a"));
  // The number of the last tick issued; the publish above took 1.
  std::uint64_t last = 1;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    auto rx = store.subscribe_ticks();
    // Each case's receiver subscribes after every earlier tick, so its first tick is last + 1.
    // Worked: with 17 sent, first is 2, one is lost, ticks 3 to 18 remain and last becomes 18.
    // With 20 sent, first is 19, four are lost and 23 to 38 remain.
    const std::uint64_t first = last + 1;
    for (int i = 0; i < c.sent; ++i) store.notify_tick();
    last += static_cast<std::uint64_t>(c.sent);
    // In both cases the loss is what was sent minus kTickCapacity. It is reported once, before any
    // kept tick.
    EXPECT_EQ(rx.try_recv(), TickEvent(TickLagged{c.lost}));
    for (std::uint64_t k = 0; k < kTickCapacity; ++k) {
      EXPECT_EQ(rx.try_recv(), TickEvent(first + c.lost + k));
    }
    // After the kept ticks the queue is empty, with no second lag report.
    EXPECT_FALSE(rx.try_recv().has_value());
  }
}

// Issuing exactly kTickCapacity ticks and then draining them all, ten times over, must never
// produce a TickLagged.
TEST_F(DataStoreTest, ReceiverThatKeepsUpNeverLags) {
  store.publish_system(system_with("a"));
  auto rx = store.subscribe_ticks();
  for (int round = 0; round < 10; ++round) {
    for (std::uint64_t i = 0; i < kTickCapacity; ++i) store.notify_tick();
    for (std::uint64_t i = 0; i < kTickCapacity; ++i) {
      auto event = rx.try_recv();
      ASSERT_TRUE(event.has_value());
      EXPECT_TRUE(std::holds_alternative<std::uint64_t>(*event));
    }
  }
}

TEST_F(DataStoreTest, SnapshotKeepsItsTreeAcrossLaterPublishes) {
  store.publish_system(system_with("first"));
  // The pointer taken here must still show the first tree after the next publish replaces the
  // store's current one.
  auto before = store.snapshot_tree();
  store.publish_system(system_with("second"));
  auto after = store.snapshot_tree();
  EXPECT_EQ(json::to_string(before->root().to_json_value()), R"({"system":{"first":1}})");
  EXPECT_EQ(json::to_string(after->root().to_json_value()), R"({"system":{"second":1}})");
}

// Counts its wake() calls, so each test can check how often the channel rang it.
struct CountingWaker final : platform::Waker {
  void wake() override { ++rung; }
  int rung = 0;
};

// The channel rings each waiting receiver's waker once, and a receiver released while it
// waits leaves the channel's list: ringing it then would touch freed memory.
TEST_F(DataStoreTest, WakerIsRungOnceByTheNextTickAndNotAfterItsReceiverIsGone) {
  store.publish_system(system_with("a"));
  CountingWaker kept, dropped;
  auto rx = store.subscribe_ticks();
  rx.wake_on_tick(kept);
  // Registering the same waker twice still leads to only one ring.
  rx.wake_on_tick(kept);
  // Held in an optional so the receiver can be released while its waker is still registered.
  std::optional<TickReceiver> gone(store.subscribe_ticks());
  gone->wake_on_tick(dropped);
  gone.reset();
  store.notify_tick();
  // Two ticks, yet `kept` is rung once: the first ring uses up the registration.
  store.notify_tick();
  EXPECT_EQ(kept.rung, 1);
  EXPECT_EQ(dropped.rung, 0);
  // Tick 1 went to the publish, before `rx` subscribed, so the first it sees is 2.
  EXPECT_EQ(rx.try_recv(), TickEvent(std::uint64_t{2}));
}

// A connection asleep on its receiver must wake when the store goes, or it sleeps forever.
TEST(TickReceiverTest, ReceiverIsRungAtTheCloseAndToldOfItAfterTheKeptTicks) {
  CountingWaker waker;
  std::optional<TickReceiver> rx;
  {
    auto store = DataStore::create();
    store.publish_system(DataNode::branch());
    // The receiver outlives the store, which is destroyed at the closing brace below.
    rx.emplace(store.subscribe_ticks());
    store.notify_tick();
    EXPECT_EQ(rx->try_recv(), TickEvent(std::uint64_t{2}));
    // Registered after the queue was drained. The only thing left to ring it is the store's
    // destruction.
    rx->wake_on_tick(waker);
  }
  EXPECT_EQ(waker.rung, 1);
  // No ticks were left in the queue, so the close is reported straight away.
  EXPECT_EQ(rx->try_recv(), TickEvent(TickClosed{}));
}

}  // namespace
}  // namespace tarnvale::tree
