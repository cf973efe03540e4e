// The socket adapter over a loopback TCP pair: both roles of the handshake, messages and
// control frames in both directions, abandoned waits, the peer going away, and closes.
#include "websocket/stream.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "websocket/client.hpp"
#include "websocket/frames.hpp"
#include "websocket/messages.hpp"

namespace tarnvale::websocket {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using namespace asio::experimental::awaitable_operators;
using namespace testing;

void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

template <class T>
asio::awaitable<void> store(asio::awaitable<T> task, std::optional<T>* out) {
  out->emplace(co_await std::move(task));
}

class StreamTest : public ::testing::Test {
 protected:
  void SetUp() override { connect_sockets(); }

  // A fresh pair of connected sockets for open(). `server_receive_buffer`, when given, is the
  // size of the server's receive buffer, set before the connection is made.
  void connect_sockets(int server_receive_buffer = 0) {
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    if (server_receive_buffer > 0) acceptor.set_option(tcp::socket::receive_buffer_size(server_receive_buffer));
    server_socket = tcp::socket(io);
    client_socket = tcp::socket(io);
    client_socket.connect(acceptor.local_endpoint());
    acceptor.accept(server_socket);
  }

  // Starts `task`, storing its result in `out`; run() drives it.
  template <class T>
  void spawn(asio::awaitable<T> task, std::optional<T>& out) {
    asio::co_spawn(io, store(std::move(task), &out), rethrow);
  }
  void run() {
    io.restart();
    io.run();
  }
  // Runs until `task` is done: a readiness watch that an abandoned wait left armed may
  // still be pending then.
  template <class T>
  T await(asio::awaitable<T> task) {
    std::optional<T> out;
    spawn(std::move(task), out);
    io.restart();
    while (!out) io.run_one();
    return std::move(*out);
  }

  // Both ends after the opening handshake.
  std::pair<Stream, Stream> open() {
    std::optional<Result<Stream, Error>> server, client;
    spawn(Stream::accept(std::move(server_socket)), server);
    spawn(websocket::connect(std::move(client_socket), "/any/path?x=1"), client);
    run();
    EXPECT_TRUE(server && *server);
    EXPECT_TRUE(client && *client);
    return {std::move(**server), std::move(**client)};
  }

  // Writes `bytes` from the client's socket as they are, and waits until all of them are in
  // the server's socket, unread.
  static void send_raw(Stream& client, Stream& server, std::string_view bytes) {
    const std::size_t before = server.socket().available();
    client.socket().non_blocking(false);
    asio::write(client.socket(), asio::buffer(bytes));
    client.socket().non_blocking(true);
    for (int i = 0; i < 5000 && server.socket().available() < before + bytes.size(); ++i) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(server.socket().available(), before + bytes.size());
  }

  asio::io_context io;
  tcp::socket server_socket{io};
  tcp::socket client_socket{io};
};

Event event_of(Result<Event, Error> r) {
  EXPECT_TRUE(r) << r.error().display();
  return r ? std::move(*r) : Event(End{});
}

TEST_F(StreamTest, MessagesAndControlFramesGoBothWays) {
  auto [server, client] = open();
  ASSERT_TRUE(await(client.send_text("hello")));
  EXPECT_EQ(event_of(await(next(server))), Event(text_message("hello")));
  ASSERT_TRUE(await(send_binary(client, std::string("\0\1\2", 3))));
  EXPECT_EQ(event_of(await(next(server))), Event(binary_message(std::string("\0\1\2", 3))));

  // Larger than the socket buffers and than one read: both sides must run at once.
  const std::string big(3 * 1024 * 1024, 'b');
  std::optional<Result<void, Error>> sent;
  std::optional<Result<Event, Error>> received;
  spawn(server.send_text(big), sent);
  spawn(next(client), received);
  run();
  EXPECT_TRUE(*sent);
  EXPECT_EQ(event_of(std::move(*received)), Event(text_message(big)));

  ASSERT_TRUE(await(send_ping(client, "abc")));
  EXPECT_EQ(event_of(await(next(server))), Event(Ping{"abc"}));
  ASSERT_TRUE(await(server.flush()));
  EXPECT_EQ(event_of(await(next(client))), Event(Pong{"abc"}));

  ASSERT_TRUE(await(client.close(1000, "bye")));
  EXPECT_EQ(event_of(await(next(server))), Event(Close{1000, "bye"}));
  ASSERT_TRUE(await(server.flush()));
  EXPECT_EQ(event_of(await(next(client))), Event(Close{1000, "bye"}));
  EXPECT_EQ(event_of(await(next(client))), Event(End{}));
  EXPECT_EQ(event_of(await(next(server))), Event(End{}));
}

// Waits for input to the stream or `patience`, whichever comes first: 0 when the stream won.
// Input that was sent may take a while to arrive on a busy machine: a wait that should win
// has patience.
asio::awaitable<std::size_t> race(Stream* stream, std::chrono::milliseconds patience = 20ms) {
  asio::steady_timer timer(co_await asio::this_coro::executor, patience);
  auto winner = co_await (wait_for_input(*stream) || timer.async_wait(asio::use_awaitable));
  co_return winner.index();
}

TEST_F(StreamTest, AbandonedWaitLosesNeitherBufferedBytesNorDecodedEvents) {
  auto [server, client] = open();
  auto& raw = client.socket();
  EXPECT_EQ(*server.poll(), std::optional<Event>());
  EXPECT_EQ(await(race(&server)), 1u);

  // The watch that the abandoned wait armed reads what comes next.
  const std::string first = frame(kFin | kText, "hello");
  asio::write(raw, asio::buffer(first.substr(0, 8)));
  EXPECT_EQ(await(race(&server, 10s)), 0u);
  EXPECT_EQ(*server.poll(), std::optional<Event>());
  EXPECT_EQ(await(race(&server)), 1u);  // the partial frame stays buffered

  const std::string rest = first.substr(8) + frame(kFin | kText, "second") + frame(kFin | kPing, "p");
  asio::write(raw, asio::buffer(rest));
  EXPECT_EQ(await(race(&server, 10s)), 0u);
  EXPECT_EQ(*server.poll(), std::optional<Event>(text_message("hello")));
  EXPECT_EQ(await(race(&server)), 0u);  // decoded but not yet taken: the wait ends at once
  EXPECT_EQ(*server.poll(), std::optional<Event>(text_message("second")));
  EXPECT_EQ(*server.poll(), std::optional<Event>(Ping{"p"}));
  EXPECT_EQ(*server.poll(), std::optional<Event>());
}

// A read that fills its space may have left more in the socket: after a yield the next look
// reads on, without waiting for readiness, until a read leaves room. A message larger than
// one read (128 KiB), whole in the socket, comes in without a single sleep.
TEST_F(StreamTest, ReadThatFillsItsSpaceIsFollowedByAnotherWithoutAWait) {
  connect_sockets(4 << 20);
  auto [server, client] = open();
  const std::string payload(Connection::kReadChunk + 4096, 'm');
  send_raw(client, server, frame(kFin | kBinary, payload));
  int yields = 0;
  std::optional<Event> event;
  while (!event && yields < 100) {
    auto polled = server.poll();
    ASSERT_TRUE(polled) << polled.error().display();
    event = std::move(*polled);
    if (event) break;
    ASSERT_EQ(server.idle(), Stream::Idle::yield) << "after " << yields << " yields";
    ++yields;
  }
  EXPECT_EQ(event, std::optional<Event>(binary_message(payload)));
  EXPECT_EQ(server.socket().available(), 0u);
}

// A read that leaves room took all the socket held, so the stream does not read again on its
// own. After an event, though, the peer (if it waits for an answer) usually has its next
// message there by the time the other tasks had their turn: idle() yields, and the next
// poll() reads it at once. With nothing taken since, idle() says sleep.
TEST_F(StreamTest, AfterAnEventTheNextLookReadsAtOnce) {
  auto [server, client] = open();
  send_raw(client, server, frame(kFin | kText, "one"));
  EXPECT_EQ(*server.poll(), std::optional<Event>(text_message("one")));
  EXPECT_EQ(*server.poll(), std::optional<Event>());

  send_raw(client, server, frame(kFin | kText, "two"));
  EXPECT_EQ(*server.poll(), std::optional<Event>());  // drained by the last read: not read again
  ASSERT_EQ(server.idle(), Stream::Idle::yield);
  EXPECT_EQ(*server.poll(), std::optional<Event>(text_message("two")));
  EXPECT_EQ(*server.poll(), std::optional<Event>());
  ASSERT_EQ(server.idle(), Stream::Idle::yield);
  EXPECT_EQ(*server.poll(), std::optional<Event>());  // nothing more came
  EXPECT_EQ(server.idle(), Stream::Idle::sleep);
}

TEST_F(StreamTest, PeerThatGoesAwayFailsTheConnection) {
  {
    auto [server, client] = open();
    client.socket().close();
    EXPECT_EQ(await(next(server)).error().display(),
              "WebSocket protocol error: Connection reset without closing handshake");
    EXPECT_EQ(server.poll().error().display(), "Trying to work with closed connection");
  }
  struct Case {
    const char* name;
    std::string sent;
    bool then_close;
    std::string error;
  } cases[] = {
      {"request cut short", "GET / HTTP/1.1\r\nConnection: Upgrade\r\n", true,
       "WebSocket protocol error: Handshake not finished"},
      {"nothing sent", "", true, "WebSocket protocol error: Handshake not finished"},
      {"plain GET", "GET / HTTP/1.1\r\nHost: x\r\n\r\n", false,
       "WebSocket protocol error: No \"Connection: upgrade\" header"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    tcp::socket raw(io), accepted(io);
    raw.connect(acceptor.local_endpoint());
    acceptor.accept(accepted);
    asio::write(raw, asio::buffer(c.sent));
    if (c.then_close) raw.shutdown(tcp::socket::shutdown_send);
    auto result = await(Stream::accept(std::move(accepted)));
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().display(), c.error);
    // Nothing was written back, and the socket is closed.
    char byte;
    boost::system::error_code ec;
    EXPECT_EQ(asio::read(raw, asio::buffer(&byte, 1), ec), 0u);
    EXPECT_EQ(ec, asio::error::eof);
  }
}

TEST_F(StreamTest, ServerCloseIsWrittenAtOnceAndEndsSending) {
  auto [server, client] = open();
  const std::string reason = "tarnvale accepts JSON text messages only";
  ASSERT_TRUE(await(server.close(1003, reason)));
  EXPECT_EQ(await(server.send_text("late")).error().display(),
            "WebSocket protocol error: Sending after closing is not allowed");
  EXPECT_EQ(event_of(await(next(client))), Event(Close{1003, reason}));
  ASSERT_TRUE(await(client.flush()));
  EXPECT_EQ(event_of(await(next(server))), Event(Close{1003, reason}));
  EXPECT_EQ(event_of(await(next(server))), Event(End{}));
}

TEST_F(StreamTest, WriteToAPeerThatIsGoneIsAnIoErrorAndEndsTheStream) {
  auto [server, client] = open();
  client.socket().set_option(tcp::socket::linger(true, 0));
  client.socket().close();  // a reset
  Result<void, Error> sent;
  for (int i = 0; i < 100 && sent; ++i) sent = await(server.send_text("anyone there?"));
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().kind(), ErrorKind::io) << sent.error().display();
  EXPECT_EQ(await(server.flush()).error(), Error::already_closed());
}

asio::awaitable<std::vector<std::string>> texts_of(Stream* stream, std::size_t count) {
  std::vector<std::string> got;
  while (got.size() < count) {
    auto event = co_await next(*stream);
    if (!event || !std::holds_alternative<Text>(*event)) break;
    got.emplace_back(std::get<Text>(*event).payload.view());
  }
  co_return got;
}

// More than the socket takes at once: the parts are taken at the call, what is left goes out
// later from the stream's own copy, and every message arrives whole and in order.
TEST_F(StreamTest, GatheredTextsThatTheSocketTakesOnlyInPartArriveWholeAndInOrder) {
  auto [server, client] = open();
  const std::string shared(64 * 1024, 's');
  std::vector<std::string> heads, want;
  for (int i = 0; i < 100; ++i) heads.push_back("message " + std::to_string(i) + ": ");
  std::vector<TextParts> texts;
  for (const auto& head : heads) {
    texts.push_back({head, shared});
    want.push_back(head + shared);
  }
  const auto written = server.write_texts(texts);
  EXPECT_TRUE(written && *written == Stream::Written::partly);
  for (auto& head : heads) head.assign(head.size(), 'x');
  std::optional<Result<void, Error>> sent;
  std::optional<std::vector<std::string>> got;
  spawn(server.drain(), sent);
  spawn(texts_of(&client, want.size()), got);
  run();
  EXPECT_TRUE(sent && *sent);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->size(), want.size());
  EXPECT_TRUE(*got == want);
}

struct CountingWaker final : platform::Waker {
  void wake() override { ++rung; }
  int rung = 0;
};

// The readiness watch rings its waker once for input, which poll() then takes. Once the
// watching ends it rings nobody, and what it read waits for poll(). A watch whose stream is
// gone touches neither stream nor waker when it ends.
TEST_F(StreamTest, ReadinessWatchRingsWhileWatchedAndKeepsWhatItRead) {
  auto [server, client] = open();
  CountingWaker waker;
  EXPECT_EQ(*server.poll(), std::optional<Event>());
  ASSERT_EQ(server.idle(), Stream::Idle::sleep);
  {
    const auto watching = server.sleep_on(waker);
    asio::write(client.socket(), asio::buffer(frame(kFin | kText, "hello")));
    run();
    EXPECT_EQ(waker.rung, 1);
  }
  EXPECT_EQ(*server.poll(), std::optional<Event>(text_message("hello")));
  EXPECT_EQ(*server.poll(), std::optional<Event>());
  ASSERT_EQ(server.idle(), Stream::Idle::yield);
  EXPECT_EQ(*server.poll(), std::optional<Event>());
  ASSERT_EQ(server.idle(), Stream::Idle::sleep);
  { const auto watching = server.sleep_on(waker); }
  asio::write(client.socket(), asio::buffer(frame(kFin | kText, "again")));
  run();
  EXPECT_EQ(waker.rung, 1);
  EXPECT_EQ(server.idle(), Stream::Idle::yield);
  EXPECT_EQ(*server.poll(), std::optional<Event>(text_message("again")));

  connect_sockets();
  auto [gone, peer] = open();
  auto stream = std::make_unique<Stream>(std::move(gone));
  auto other = std::make_unique<CountingWaker>();
  EXPECT_EQ(*stream->poll(), std::optional<Event>());
  ASSERT_EQ(stream->idle(), Stream::Idle::sleep);
  { const auto watching = stream->sleep_on(*other); }
  asio::write(peer.socket(), asio::buffer(frame(kFin | kText, "late")));
  stream.reset();
  other.reset();
  run();
}

}  // namespace
}  // namespace tarnvale::websocket
