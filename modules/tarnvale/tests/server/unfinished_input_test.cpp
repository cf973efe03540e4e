// Connections over loopback against a small budget for unfinished input: three clients
// stream unfinished messages past it, the one that holds the most is ended, the others are
// not, and a client with ordinary requests is answered throughout.
#include <map>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/loopback_service.hpp"

namespace tarnvale::server {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace websocket::testing;
using namespace server::testing;

constexpr std::size_t kMiB = 1 << 20;

// A GetValue request padded with spaces to `size` bytes, as the first frame of a message
// whose end is still to come.
std::string unfinished_get(std::size_t size) {
  std::string text = kGet;
  text.resize(size, ' ');
  return frame(kText, text);
}

TEST(UnfinishedInputTest, ClientHoldingTheMostIsEndedAndOthersAreServed) {
  asio::io_context io;
  auto store = store_with_uptime();
  const auto budget = std::make_shared<websocket::MemoryBudget>(5 * kMiB);
  std::map<unsigned short, std::string> ended;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  serve_connections(acceptor, store, budget, ended);

  const unsigned short port = acceptor.local_endpoint().port();
  unsigned short largest_port = 0;
  bool largest_cut_off = false;
  std::map<unsigned short, std::string> ended_meanwhile;
  auto run_clients = [&] {
    RawClient healthy(port), largest(port), second(port), third(port);
    ASSERT_TRUE(healthy.connected() && largest.connected() && second.connected() && third.connected());
    largest_port = largest.port();
    EXPECT_TRUE(healthy.answers_get_value());
    // Message buffers of 3 MiB and twice 512 KiB: most of the budget.
    EXPECT_TRUE(largest.send(unfinished_get(3 * kMiB)));
    EXPECT_TRUE(second.send(unfinished_get(300 * 1024)));
    EXPECT_TRUE(third.send(unfinished_get(300 * 1024)));
    EXPECT_TRUE(healthy.answers_get_value());
    // The third's buffer grows to 2 MiB, past the budget: the largest is ended to make room.
    EXPECT_TRUE(third.send(frame(kContinuation, std::string(800 * 1024, ' '))));
    largest_cut_off = !largest.receive_until("anything");
    EXPECT_TRUE(healthy.answers_get_value());
    // The others finish their messages and are answered.
    EXPECT_TRUE(second.send(frame(kFin | kContinuation, "")) && second.receive_until("GetValueResponse"));
    EXPECT_TRUE(third.send(frame(kFin | kContinuation, "")) && third.receive_until("GetValueResponse"));
    EXPECT_TRUE(healthy.answers_get_value());
    // What has ended while the clients are all still there.
    ended_meanwhile = on_service_thread(io, [&] { return ended; });
  };
  run_with_clients(io, run_clients);

  EXPECT_TRUE(largest_cut_off);
  ASSERT_EQ(ended_meanwhile.size(), 1u) << ::testing::PrintToString(ended_meanwhile);
  EXPECT_THAT(ended_meanwhile[largest_port],
              ::testing::MatchesRegex("Space limit exceeded: Unfinished input over the service's budget: "
                                      "[0-9]+ > 5242880"));
}

}  // namespace
}  // namespace tarnvale::server
