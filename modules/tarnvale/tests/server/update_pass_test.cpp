// The update pass after a tick: one message per subscribed path in path order, errors for
// paths that left the tree, values again when they return, and the end on a failed send.
#include "server/detail/update_pass.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/stream_pair.hpp"

namespace tarnvale::server {
namespace {

using namespace testing;

// Builds the system branch with cpu.all at 12.5 percent and uptime at 42 seconds. It also adds a
// disks branch that holds dev_sdb1, whose total is 100 bytes, only when `with_disk` is set.
// Flipping the flag between publishes makes system.disks.dev_sdb1 vanish and return while the
// other two paths stay.
tree::DataNode system_with_disk(bool with_disk) {
  tree::DataNode cpu = tree::DataNode::branch();
  cpu.insert("all", tree::DataNode::leaf(12.5, tree::kUnitPercent));
  tree::DataNode disks = tree::DataNode::branch();
  if (with_disk) {
    tree::DataNode disk = tree::DataNode::branch();
    disk.insert("total", tree::DataNode::leaf(std::uint64_t{100}, tree::kUnitBytes));
    disks.insert("dev_sdb1", std::move(disk));
  }
  tree::DataNode system = tree::DataNode::branch();
  system.insert("cpu", std::move(cpu));
  system.insert("disks", std::move(disks));
  system.insert("uptime", tree::DataNode::leaf(std::uint64_t{42}, tree::kUnitSeconds));
  return system;
}

// Keyed by the path text, so subscribing to the same text again replaces the entry instead of
// adding one. The parse result is unwrapped with value(), so the text must be a valid path.
void subscribe(Subscriptions& subscriptions, std::string_view text) {
  subscriptions.insert_or_assign(std::string(text), protocol::SystemPath::parse(text).value());
}

// The message without its fresh identifier: what follows "uuid":"<36 characters>".
std::string after_uuid(const std::string& message) {
  // The head is 9 characters, and the 37 covers the 36-character identifier plus its closing
  // quote. The returned text therefore starts at the comma before "topic", as the expected strings
  // below do. A message that is too short or has any other start returns "unexpected: …", so the
  // comparison fails and shows the message.
  const std::string head = R"({"uuid":")";
  if (message.rfind(head, 0) != 0 || message.size() < head.size() + 37) return "unexpected: " + message;
  return message.substr(head.size() + 37);
}

// Runs one pass per entry of `disk_present`, and reads exactly subscriptions.size() messages after
// each pass. `want` therefore holds passes × subscriptions entries, in arrival order, across all
// passes.
asio::awaitable<void> passes(tree::DataStore store, std::vector<std::string> paths, std::vector<bool> disk_present,
                             std::vector<std::string> want) {
  auto pair = co_await connected_streams();
  // connected_streams has already recorded the handshake failure and returned empty streams, so
  // there is nothing to dereference.
  if (!pair.server) co_return;
  Subscriptions subscriptions;
  for (const auto& p : paths) subscribe(subscriptions, p);
  std::vector<std::string> got;
  std::vector<std::string> uuids;
  for (bool present : disk_present) {
    store.publish_system(system_with_disk(present));
    // The pass is called without co_await. Its result must report the whole output as written
    // before the client reads any of it.
    auto done = publish_updates(*pair.server, store, subscriptions);
    EXPECT_TRUE(done && *done == websocket::Stream::Written::all);
    for (std::size_t i = 0; i < subscriptions.size(); ++i) {
      const std::string message = co_await next_text(*pair.client);
      // The 36 characters after the 9-character head are the identifier, kept separately so they
      // can be checked for repeats across every pass.
      uuids.push_back(message.substr(9, 36));
      got.push_back(after_uuid(message));
    }
  }
  EXPECT_EQ(got, want);
  // Sorting puts equal identifiers next to each other, so adjacent_find finds any repeat as the
  // end of the vector is compared against.
  std::sort(uuids.begin(), uuids.end());
  EXPECT_EQ(std::adjacent_find(uuids.begin(), uuids.end()), uuids.end()) << "identifiers repeat";
}

TEST(UpdatePassTest, PathOrderAndVanishedPathsComingBack) {
  asio::io_context io;
  auto store = tree::DataStore::create();
  const std::string disk_value = R"(,"topic":"DataUpdate-system.disks.dev_sdb1","type":"DataUpdate",)"
                                 R"("body":{"path":"system.disks.dev_sdb1","value":{"total":100}}})";
  const std::string disk_gone = R"(,"topic":"DataUpdate-system.disks.dev_sdb1","type":"DataUpdate",)"
                                R"("error":{"code":"path_not_found","message":"path 'system.disks.dev_sdb1' does not exist"}})";
  const std::string uptime = R"(,"topic":"DataUpdate-system.uptime","type":"DataUpdate",)"
                             R"("body":{"path":"system.uptime","value":42}})";
  const std::string cpu = R"(,"topic":"DataUpdate-system.cpu.all","type":"DataUpdate",)"
                          R"("body":{"path":"system.cpu.all","value":12.5}})";
  // Paths are subscribed in the order uptime, disks, cpu, yet each pass yields cpu, disk, uptime,
  // which is path order. The four passes publish present, gone, gone, present. So the disk path
  // gives a value, two path_not_found errors, then a value again: it stays subscribed while
  // absent.
  run_test(io, passes(store, {"system.uptime", "system.disks.dev_sdb1", "system.cpu.all"}, {true, false, false, true},
                      {cpu, disk_value, uptime, cpu, disk_gone, uptime, cpu, disk_gone, uptime, cpu, disk_value,
                       uptime}));
}

asio::awaitable<void> empty_and_failing(tree::DataStore store) {
  auto pair = co_await connected_streams();
  if (!pair.server) co_return;
  Subscriptions subscriptions;
  // With no subscriptions the pass writes nothing, yet it still reports everything as written.
  const auto nothing = publish_updates(*pair.server, store, subscriptions);
  EXPECT_TRUE(nothing && *nothing == websocket::Stream::Written::all);
  subscribe(subscriptions, "system.cpu.all");
  subscribe(subscriptions, "system.uptime");
  // Closing the server's sending side makes the pass's first write fail. With two paths
  // subscribed, the failure must end the pass rather than go on to the second.
  pair.server->socket().shutdown(tcp::socket::shutdown_send);
  auto done = publish_updates(*pair.server, store, subscriptions);
  EXPECT_FALSE(done.has_value());
  if (!done) {
    EXPECT_EQ(done.error().display(), "IO error: Broken pipe (os error 32)");
  }
  // Nothing reached the client: the pass ended at its first send.
  auto event = co_await websocket::next(*pair.client);
  // The client may see an error or a non-text event such as a close or end, but never a data
  // update.
  EXPECT_FALSE(event.has_value() && std::holds_alternative<websocket::Text>(*event));
}

TEST(UpdatePassTest, EmptyMapSendsNothingAndAFailedSendEndsThePass) {
  asio::io_context io;
  auto store = tree::DataStore::create();
  // The tree has no disk, but both paths subscribed below exist in it, so the pass fails only
  // because of the shutdown socket.
  store.publish_system(system_with_disk(false));
  run_test(io, empty_and_failing(store));
}

}  // namespace
}  // namespace tarnvale::server
