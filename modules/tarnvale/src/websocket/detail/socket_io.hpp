// What the stream's read side, write side and both ends of the opening handshake share: the
// error of a failed socket operation, and the reads of a handshake's head.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/result.hpp"
#include "websocket/core/error.hpp"

namespace tarnvale::websocket {

inline constexpr auto kAwaitTuple = boost::asio::as_tuple(boost::asio::use_awaitable);

inline Error io_error(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return Error::io(ec.value());
  return Error::io(ec.message());
}

inline boost::asio::const_buffer buffer_of(std::string_view bytes) {
  return boost::asio::buffer(bytes.data(), bytes.size());
}

// Reads the peer's handshake head in reads of at most 4096 bytes until `handshake` yields what
// follows it: the response to write, or the bytes behind the response.
template <class Handshake>
boost::asio::awaitable<Result<std::string, Error>> read_handshake(boost::asio::ip::tcp::socket& socket,
                                                                  Handshake& handshake) {
  for (;;) {
    const auto space = handshake.read_space();
    auto [ec, n] = co_await socket.async_read_some(boost::asio::buffer(space.data(), space.size()), kAwaitTuple);
    if (ec == boost::asio::error::eof) co_return unexpected(handshake.end_of_input());
    if (ec) co_return unexpected(io_error(ec));
    auto done = handshake.commit(n);
    if (!done) co_return unexpected(std::move(done).error());
    if (*done) co_return std::move(**done);
  }
}

}  // namespace tarnvale::websocket
