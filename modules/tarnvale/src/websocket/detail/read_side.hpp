// How a stream takes its input, the one road from the socket to the protocol core: a direct
// non-blocking read while the socket may hold more, otherwise one readiness watch that stays
// armed until input comes, whatever else its owner does meanwhile. Kept in stream_read.cpp.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>

#include <boost/asio/ip/tcp.hpp>

#include "platform/result.hpp"
#include "platform/waker.hpp"
#include "websocket/core/connection.hpp"
#include "websocket/core/error.hpp"
#include "websocket/core/event.hpp"
#include "websocket/stream.hpp"

namespace tarnvale::websocket {

// Shared with the armed watch, whose read may end after the stream is gone.
class ReadSide : public std::enable_shared_from_this<ReadSide> {
 public:
  // Stream::poll(), Stream::idle() and Stream::sleep_on() of the stream that owns `socket` and
  // `connection`.
  Result<std::optional<Event>, Error> poll(boost::asio::ip::tcp::socket& socket, Connection& connection);
  Stream::Idle idle(const Connection& connection);
  void sleep_on(boost::asio::ip::tcp::socket& socket, platform::Waker& waker);
  // Rings nobody any more; an armed watch stays armed.
  void forget_waker() { waker_ = nullptr; }
  // The stream gives up `socket`: the watch ends without taking anything.
  void release(boost::asio::ip::tcp::socket& socket);

 private:
  // What the watch reads: no more than any input_space() holds, so that it always fits there.
  static constexpr std::size_t kWatchSize = 256;

  // Takes what the watch read, or reads once without waiting while the socket may hold more:
  // true when bytes or the end of input came in. A failed read fails the connection.
  Result<bool, Error> take_input(boost::asio::ip::tcp::socket& socket, Connection& connection);
  // Copies the watch's bytes to where the connection's next read goes.
  std::size_t take_watched(Connection& connection);

  // The last read filled its space, so the socket may hold more: poll() reads at once instead
  // of leaving it to the watch. True at first, as nothing has been read.
  bool readable_ = true;
  // poll() has yielded an event since the last idle().
  bool event_taken_ = false;

  // The readiness watch: a read of a few bytes rather than a bare wait, which would cost an
  // epoll_ctl each time, and a request as small as most are comes in whole with it.
  platform::Waker* waker_ = nullptr;
  bool armed_ = false;
  // The watch's read has ended: what it brought, or the end of input or the error that ended
  // it, is for poll() to take.
  bool ended_ = false;
  boost::system::error_code watch_ec_;
  std::size_t watched_ = 0;
  std::array<unsigned char, kWatchSize> bytes_;
};

}  // namespace tarnvale::websocket
