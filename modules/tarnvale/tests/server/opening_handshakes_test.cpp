// The list of connections in their opening handshake that the accept loop ends to make room:
// oldest first, never one younger than the grace or one whose request has been read, and a
// wait that ends once the ended ones have let their descriptors go.
#include "server/detail/opening_handshakes.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <memory>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

namespace tarnvale::server {
namespace {

using namespace std::chrono_literals;

// A connected pair of sockets: the service's end and the client's.
struct SocketPair {
  SocketPair() { ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds.data()); }
  ~SocketPair() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  // Whether the service's end has been shut down, as the client sees it.
  bool ended() const {
    char byte;
    return ::recv(fds[1], &byte, 1, MSG_DONTWAIT) == 0;
  }
  std::array<int, 2> fds{-1, -1};
};

TEST(OpeningHandshakesTest, EndsTheOldestPastTheGraceAndWaitsForItsDescriptor) {
  boost::asio::io_context io;
  OpeningHandshakes list(io.get_executor());
  std::array<SocketPair, 3> sockets;
  std::array<std::unique_ptr<PendingHandshake>, 3> handshakes;
  for (std::size_t i = 0; i < handshakes.size(); ++i) {
    handshakes[i] = std::make_unique<PendingHandshake>(list, sockets[i].fds[0]);
  }
  const auto now = OpeningHandshakes::Clock::now();
  EXPECT_FALSE(list.end_oldest(now));  // all younger than the grace
  const auto endable = list.oldest_endable_at();
  ASSERT_TRUE(endable);
  EXPECT_GT(*endable, now);

  // The oldest has its request read: it is an open connection now, never ended.
  handshakes[0]->request_read();
  const auto later = *endable + OpeningHandshakes::kGrace;
  ASSERT_TRUE(list.end_oldest(later));
  EXPECT_TRUE(handshakes[1]->ended());
  EXPECT_TRUE(sockets[1].ended());
  EXPECT_FALSE(handshakes[0]->ended());
  EXPECT_FALSE(sockets[0].ended());
  EXPECT_FALSE(sockets[2].ended());
  EXPECT_EQ(PendingHandshake::ended_error().display(),
            "WebSocket protocol error: Handshake not finished: its descriptor was needed for a new connection");

  // The wait ends when the ended connection lets its descriptor go, not at its bound.
  bool released = false;
  boost::asio::co_spawn(
      io, [&]() -> boost::asio::awaitable<void> { co_await list.released(1h); released = true; },
      boost::asio::detached);
  io.poll();
  EXPECT_FALSE(released);
  handshakes[1].reset();
  io.run_for(5s);
  EXPECT_TRUE(released);

  // One left, then none.
  EXPECT_TRUE(list.end_oldest(later));
  EXPECT_TRUE(sockets[2].ended());
  EXPECT_FALSE(list.end_oldest(later));
  EXPECT_FALSE(list.oldest_endable_at());
}

}  // namespace
}  // namespace tarnvale::server
