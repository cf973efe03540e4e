// The stream's read side: the one door through which input comes in, a direct read while the
// socket may hold more, a readiness watch otherwise, and taking what either read.
#include "websocket/stream.hpp"

#include <cstring>
#include <stdexcept>
#include <utility>

#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>

#include "websocket/core/input_buffer.hpp"
#include "websocket/detail/read_side.hpp"
#include "websocket/detail/socket_io.hpp"

namespace tarnvale::websocket {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Result<std::optional<Event>, Error> Stream::poll() { return read_->poll(socket_, connection_); }

Stream::Idle Stream::idle() { return read_->idle(connection_); }

Stream::Watching Stream::sleep_on(platform::Waker& waker) {
  read_->sleep_on(socket_, waker);
  return Watching(*read_);
}

Stream::Watching::~Watching() { read_.forget_waker(); }

Result<std::optional<Event>, Error> ReadSide::poll(tcp::socket& socket, Connection& connection) {
  auto event = connection.next_event();
  if (event && !*event) {
    auto took = take_input(socket, connection);
    if (!took) return unexpected(std::move(took).error());
    if (*took) event = connection.next_event();
  }
  if (event && *event) event_taken_ = true;
  return event;
}

Result<bool, Error> ReadSide::take_input(tcp::socket& socket, Connection& connection) {
  boost::system::error_code ec;
  std::size_t n = 0;
  std::size_t space = 0;
  if (ended_) {
    ended_ = false;
    ec = watch_ec_;
    if (!ec) n = take_watched(connection);
    space = bytes_.size();
  } else if (readable_ && connection.needs_input()) {
    const auto into = connection.input_space();
    n = socket.read_some(asio::buffer(into.data(), into.size()), ec);
    space = into.size();
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      readable_ = false;
      return false;
    }
  } else {
    return false;
  }
  if (ec == asio::error::eof) {
    connection.end_of_input();
    return true;
  }
  if (ec) {
    connection.mark_failed();
    return unexpected(io_error(ec));
  }
  connection.commit_input(n);
  // A read that leaves room took all the socket held.
  readable_ = n == space;
  return true;
}

std::size_t ReadSide::take_watched(Connection& connection) {
  // Where the next read goes is never smaller than an idle input buffer.
  static_assert(kWatchSize <= InputBuffer::kIdleCapacity);
  const auto space = connection.input_space();
  if (space.size() < watched_) throw std::logic_error("the readiness watch read more than the input has room for");
  std::memcpy(space.data(), bytes_.data(), watched_);
  return watched_;
}

Stream::Idle ReadSide::idle(const Connection& connection) {
  // poll() has more to take without reading: decoded input, or what the watch brought.
  if (!connection.needs_input() || ended_) return Stream::Idle::yield;
  // Part of a large message came in and more waits in the socket: it is read on after the
  // other tasks had their turn.
  if (readable_) return Stream::Idle::yield;
  if (std::exchange(event_taken_, false)) {
    // A peer that waits for the answer to what it sent sends its next message soon after it:
    // looked for after the other tasks had their turn, it is usually there already. An armed
    // watch reads it itself.
    if (!armed_) readable_ = true;
    return Stream::Idle::yield;
  }
  return Stream::Idle::sleep;
}

void ReadSide::sleep_on(tcp::socket& socket, platform::Waker& waker) {
  if (ended_) throw std::logic_error("a stream sleeps with input to take");
  waker_ = &waker;
  if (armed_) return;
  armed_ = true;
  // The reactor tries the read at once, so input that came before the watch is not missed.
  socket.async_read_some(asio::buffer(bytes_), [self = shared_from_this()](const boost::system::error_code& ec,
                                                                           std::size_t n) {
    self->armed_ = false;
    if (ec == asio::error::operation_aborted) return;  // the socket is closed or given up
    self->ended_ = true;
    self->watch_ec_ = ec;
    self->watched_ = n;
    if (self->waker_ != nullptr) self->waker_->wake();
  });
}

void ReadSide::release(tcp::socket& socket) {
  forget_waker();
  if (!armed_) return;
  boost::system::error_code ec;
  socket.cancel(ec);
}

}  // namespace tarnvale::websocket
