/*
 * Opens the client end of a WebSocket. connect() draws a 16-byte random nonce, builds a
 * ClientHandshake with the peer's host text, writes its request, reads the answer through
 * read_handshake, then makes a client-role Connection with a random mask seed, feeds it the bytes
 * that arrived behind the answer, and wraps socket and connection in a Stream. next() alternates
 * poll() with wait_for_input(), which either gives the other tasks one turn or sleeps until the
 * stream's readiness watch rings. ClientSide is the route by which these free functions reach the
 * stream's private send and ping paths.
 */
#include "websocket/client.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <utility>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "platform/wakeup.hpp"
#include "websocket/core/accept_key.hpp"
#include "websocket/core/client_handshake.hpp"
#include "websocket/detail/socket_io.hpp"

namespace tarnvale::websocket {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// What the client side needs of a stream beyond its face.
struct ClientSide {
  static Stream open(tcp::socket socket, Connection connection) {
    return Stream(std::move(socket), std::move(connection));
  }
  static asio::awaitable<Result<void, Error>> send_binary(Stream& stream, std::string payload) {
    return stream.send_message(Opcode::binary, std::move(payload));
  }
  static asio::awaitable<Result<void, Error>> send_ping(Stream& stream, std::string_view payload) {
    // The ping is queued in the connection first, and its result goes to flush_after together with
    // the write.
    return stream.flush_after(stream.connection_.queue_ping(payload));
  }
};

namespace {

std::string host_of(const tcp::socket& socket) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  // When the peer's endpoint cannot be read, the Host field falls back to "localhost".
  if (ec) return "localhost";
  const std::string address = peer.address().to_string();
  const std::string port = std::to_string(peer.port());
  return peer.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

asio::awaitable<Result<Stream, Error>> connect_with(tcp::socket socket, std::unique_ptr<ClientHandshake> handshake) {
  auto [ec, written] = co_await asio::async_write(socket, buffer_of(handshake->request()), kAwaitTuple);
  if (ec) co_return unexpected(io_error(ec));
  auto leftover = co_await read_handshake(socket, *handshake);
  if (!leftover) co_return unexpected(std::move(leftover).error());
  std::random_device random;
  // The 64-bit mask seed joins two draws, one shifted into the high half.
  Connection connection(Role::client, (std::uint64_t{random()} << 32) | random());
  // Frames that the server sent in the same reads as its answer must go in before any further
  // read, or they would never be decoded.
  connection.feed(*leftover);
  co_return ClientSide::open(std::move(socket), std::move(connection));
}

}  // namespace

asio::awaitable<Result<Stream, Error>> connect(tcp::socket socket, std::string_view target) {
  std::random_device random;
  std::array<unsigned char, 16> nonce;
  // Each nonce byte is the low byte of one draw; its base64 text becomes the Sec-WebSocket-Key.
  for (auto& byte : nonce) byte = static_cast<unsigned char>(random());
  auto handshake = std::make_unique<ClientHandshake>(host_of(socket), target, base64_encode(nonce));
  return connect_with(std::move(socket), std::move(handshake));
}

asio::awaitable<void> wait_for_input(Stream& stream) {
  const auto executor = co_await asio::this_coro::executor;
  // A yield verdict means poll() can go on without new bytes, so one turn through the executor is
  // enough.
  if (stream.idle() == Stream::Idle::yield) {
    co_await asio::post(executor, asio::use_awaitable);
    co_return;
  }
  platform::Wakeup wakeup(executor);
  // Held in a local so that the watch stays registered for the whole sleep.
  const auto watching = stream.sleep_on(wakeup);
  co_await wakeup.sleep();
}

asio::awaitable<Result<Event, Error>> next(Stream& stream) {
  for (;;) {
    auto event = stream.poll();
    if (!event) co_return unexpected(std::move(event).error());
    if (*event) co_return std::move(**event);
    co_await wait_for_input(stream);
  }
}

asio::awaitable<Result<void, Error>> send_binary(Stream& stream, std::string payload) {
  return ClientSide::send_binary(stream, std::move(payload));
}

asio::awaitable<Result<void, Error>> send_ping(Stream& stream, std::string_view payload) {
  return ClientSide::send_ping(stream, payload);
}

}  // namespace tarnvale::websocket
