// Connections over loopback against a small memory budget: a client that never reads holds
// a large reply; another client's large request then needs room, and the non-reader, which
// holds the most, is ended, while the other gets its reply and a third client's GetValue is
// answered throughout.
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

// A GetValue request of `size` bytes whose string body the error reply quotes.
std::string request_with_string_body(std::size_t size) {
  const std::string head = R"({"uuid":"00000000-0000-0000-0000-000000000003","type":"GetValue","body":")";
  return frame(kFin | kText, head + std::string(size - head.size() - 2, 'a') + R"("})");
}

TEST(OutputBudgetTest, NonReaderHoldingTheMostIsEndedAndOthersAreServed) {
  asio::io_context io;
  const auto budget = std::make_shared<websocket::MemoryBudget>(16 * kMiB);
  std::map<unsigned short, std::string> ended;
  tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
  // Small send buffers: what the socket takes of a reply is little beside the budget.
  serve_connections(acceptor, store_with_uptime(), budget, ended, 64 * 1024);

  const unsigned short port = acceptor.local_endpoint().port();
  unsigned short non_reader_port = 0;
  std::size_t held_by_non_reader = 0;
  bool other_answered = false;
  bool non_reader_cut_off = false;
  std::map<unsigned short, std::string> ended_meanwhile;
  auto run_clients = [&] {
    RawClient healthy(port), non_reader(port, 8 * 1024), other(port);
    ASSERT_TRUE(healthy.connected() && non_reader.connected() && other.connected());
    non_reader_port = non_reader.port();
    EXPECT_TRUE(healthy.answers_get_value());
    // A 10 MiB reply that the non-reader leaves unsent.
    EXPECT_TRUE(non_reader.send(request_with_string_body(10 * kMiB)));
    for (int i = 0; i < 500 && held_by_non_reader < 9 * kMiB; ++i) {
      EXPECT_TRUE(healthy.answers_get_value());
      held_by_non_reader = on_service_thread(io, [&] { return budget->held(); });
    }
    // 7 MiB more of request, then of reply, do not fit beside it.
    EXPECT_TRUE(other.send(request_with_string_body(7 * kMiB)));
    other_answered = other.receive_until(R"(expected struct PathBody"}})") &&
                     other.last().size() > 7 * kMiB && other.last().find(R"("type":"error")") != std::string::npos;
    non_reader_cut_off = !non_reader.receive_until("never sent");
    EXPECT_TRUE(healthy.answers_get_value());
    ended_meanwhile = on_service_thread(io, [&] { return ended; });
  };
  run_with_clients(io, run_clients);

  EXPECT_GE(held_by_non_reader, 9 * kMiB);
  EXPECT_TRUE(other_answered);
  EXPECT_TRUE(non_reader_cut_off);
  ASSERT_EQ(ended_meanwhile.size(), 1u) << ::testing::PrintToString(ended_meanwhile);
  EXPECT_THAT(ended_meanwhile[non_reader_port],
              ::testing::MatchesRegex("Space limit exceeded: Unsent output over the service's budget: "
                                      "[0-9]+ > 16777216"));
}

}  // namespace
}  // namespace tarnvale::server
