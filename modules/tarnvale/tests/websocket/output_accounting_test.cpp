// Output against the memory budget: the buffer that replies are written in and given back
// from as the socket takes them, and how a stream counts what its socket has not taken,
// from before a reply is built until every road out of the write.
#include <sys/socket.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "websocket/core/memory_budget.hpp"
#include "websocket/core/output_buffer.hpp"
#include "websocket/client.hpp"
#include "websocket/stream.hpp"

namespace tarnvale::websocket {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr std::size_t kKiB = 1024;
constexpr std::size_t kMiB = 1024 * kKiB;
constexpr std::size_t kPage = 4096;

TEST(OutputBufferTest, MappedPagesGoBackAsTheSocketTakesThem) {
  OutputBuffer buffer;
  char* at = buffer.fill(kMiB + 100);
  std::string(kMiB + 100, 'r').copy(at, kMiB + 100);
  EXPECT_EQ(buffer.held(), kMiB + kPage);
  buffer.consume(kPage + 10);
  EXPECT_EQ(buffer.held(), kMiB);
  EXPECT_EQ(buffer.unsent().size(), kMiB + 100 - kPage - 10);
  EXPECT_EQ(buffer.unsent().front(), 'r');
  buffer.consume(kPage - 11);
  EXPECT_EQ(buffer.held(), kMiB);
  buffer.consume(kMiB + 100 - 2 * kPage);
  EXPECT_EQ(buffer.held(), kPage);
  buffer.consume(1);
  EXPECT_TRUE(buffer.empty());
  EXPECT_EQ(buffer.held(), 0u);

  // Small output and text taken over live on the heap, until all is taken.
  buffer.fill(100);
  EXPECT_GE(buffer.held(), 100u);
  buffer.adopt("already sent|left", 13);
  EXPECT_EQ(buffer.unsent(), "left");
  OutputBuffer moved = std::move(buffer);
  EXPECT_EQ(moved.unsent(), "left");
  moved.consume(4);
  EXPECT_EQ(moved.held(), 0u);
}

// A server stream with a budget over loopback, and a client that reads only when told to,
// with socket buffers small enough that a reply of a few MiB stays mostly unsent.
class OutputAccountingTest : public ::testing::Test {
 protected:
  static constexpr std::size_t kLimit = 16 * kMiB;

  void SetUp() override {
    tcp::acceptor acceptor(*io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket client_socket(*io);
    client_socket.open(tcp::v4());
    client_socket.set_option(asio::socket_base::receive_buffer_size(8 * kKiB));
    client_socket.connect(acceptor.local_endpoint());
    tcp::socket server_socket(*io);
    acceptor.accept(server_socket);
    server_socket.set_option(asio::socket_base::send_buffer_size(8 * kKiB));
    std::optional<Result<Stream, Error>> accepted, connected;
    spawn(Stream::accept(std::move(server_socket), budget), accepted);
    spawn(websocket::connect(std::move(client_socket), "/"), connected);
    run();
    ASSERT_TRUE(accepted && *accepted && connected && *connected);
    server.emplace(std::move(**accepted));
    client.emplace(std::move(**connected));
  }

  template <class T>
  void spawn(asio::awaitable<T> task, std::optional<T>& out) {
    asio::co_spawn(
        *io, [](asio::awaitable<T> work, std::optional<T>* result) -> asio::awaitable<void> {
          result->emplace(co_await std::move(work));
        }(std::move(task), &out),
        [](std::exception_ptr e) {
          if (e) std::rethrow_exception(e);
        });
  }
  // Runs what is ready, and whatever that makes ready, without waiting for the client.
  void settle() {
    io->restart();
    io->poll();
  }
  void run() {
    io->restart();
    io->run();
  }
  // Makes a reply of `size` bytes in place and starts sending it.
  void start_reply(std::size_t size, std::optional<Result<void, Error>>& sent) {
    auto room = server->prepare_text(size);
    ASSERT_TRUE(room);
    // Charged for its size before anything is written in it.
    EXPECT_GE(budget->held(), size);
    std::fill(room->begin(), room->end(), 'r');
    spawn(server->send_prepared(), sent);
    settle();
  }
  // The client's next `count` messages, read to their end, each as its text or what came
  // instead, separated by "|".
  std::string received(int count = 1) {
    std::optional<std::string> out;
    spawn(
        [](Stream& reader, int messages) -> asio::awaitable<std::string> {
          std::string got;
          for (int i = 0; i < messages; ++i) {
            auto event = co_await next(reader);
            if (i != 0) got += "|";
            if (!event) co_return got + "error: " + event.error().display();
            auto* text = std::get_if<Text>(&*event);
            got += text ? std::string(text->payload.view()) : "other event";
          }
          co_return got;
        }(*client, count),
        out);
    run();
    return *out;
  }

  std::unique_ptr<asio::io_context> io = std::make_unique<asio::io_context>();
  std::shared_ptr<MemoryBudget> budget = std::make_shared<MemoryBudget>(kLimit);
  std::optional<Stream> server;
  std::optional<Stream> client;
};

TEST_F(OutputAccountingTest, UnsentOutputCountsUntilTheSocketTakesIt) {
  std::optional<Result<void, Error>> sent;
  start_reply(4 * kMiB, sent);
  // The socket took a little, and gave that back; the rest is held.
  EXPECT_FALSE(sent);
  EXPECT_LT(budget->held(), 4 * kMiB);
  EXPECT_GT(budget->held(), 3 * kMiB);
  EXPECT_EQ(server->connection().account().output(), budget->held());
  EXPECT_EQ(received(), std::string(4 * kMiB, 'r'));
  ASSERT_TRUE(sent && *sent);
  EXPECT_EQ(budget->held(), 0u);

  // A reply built elsewhere counts for what the socket leaves of it, and so does an update
  // pass's copy of what it leaves.
  std::optional<Result<void, Error>> text_sent;
  spawn(server->send_text(std::string(2 * kMiB, 't')), text_sent);
  settle();
  EXPECT_GT(budget->held(), kMiB);
  EXPECT_EQ(received(), std::string(2 * kMiB, 't'));
  EXPECT_EQ(budget->held(), 0u);
  const std::string shared(kMiB, 's');
  const TextParts texts[] = {{"a", shared}, {"b", shared}};
  std::optional<Result<void, Error>> pass_sent;
  const auto written = server->write_texts(texts);
  EXPECT_TRUE(written && *written == Stream::Written::partly);
  spawn(server->drain(), pass_sent);
  settle();
  EXPECT_GT(budget->held(), kMiB);
  EXPECT_EQ(received(2), "a" + shared + "|b" + shared);
  EXPECT_EQ(budget->held(), 0u);
}

TEST_F(OutputAccountingTest, EveryRoadOutGivesBackWhatIsUnsent) {
  for (const std::string road : {"reset", "ended by another's input", "destroyed"}) {
    SCOPED_TRACE(road);
    if (road != "reset") SetUp();
    std::optional<Result<void, Error>> sent;
    start_reply(9 * kMiB, sent);
    ASSERT_GT(budget->held(), 8 * kMiB);
    if (road == "reset") {
      client->socket().set_option(tcp::socket::linger(true, 0));
      client->socket().close();
      run();
      ASSERT_TRUE(sent);
      EXPECT_EQ(sent->error().kind(), ErrorKind::io) << sent->error().display();
    } else if (road == "ended by another's input") {
      // The stream holds the most: it is ended, and its output given back at once, before
      // it runs again.
      MemoryAccount other(budget);
      EXPECT_TRUE(other.hold_input(8 * kMiB));
      EXPECT_EQ(budget->held(), 8 * kMiB);
      EXPECT_TRUE(other.hold_input(0));
      run();
      ASSERT_TRUE(sent);
      EXPECT_THAT(sent->error().display(),
                  ::testing::MatchesRegex("Space limit exceeded: Unsent output over the service's budget: "
                                          "[0-9]+ > 16777216"));
    } else {
      // The write goes with the runtime, and the stream with its owner.
      server.reset();
      client.reset();
      io = std::make_unique<asio::io_context>();
    }
    EXPECT_EQ(budget->held(), 0u);
  }
}

TEST_F(OutputAccountingTest, ReplyThatCannotFitIsNeverBuiltAndEndsItsConnection) {
  MemoryAccount other(budget);
  EXPECT_TRUE(other.hold_input(5 * kMiB));
  auto room = server->prepare_text(12 * kMiB);
  ASSERT_FALSE(room);
  EXPECT_EQ(room.error().display(), "Space limit exceeded: Unsent output over the service's budget: 17825792 > 16777216");
  // Nobody else paid for it, and the client sees the end of the connection.
  EXPECT_FALSE(other.ended());
  EXPECT_EQ(budget->held(), 5 * kMiB);
  EXPECT_EQ(received().rfind("error: ", 0), 0u);
}

}  // namespace
}  // namespace tarnvale::websocket
