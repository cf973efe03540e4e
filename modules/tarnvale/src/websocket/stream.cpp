// The stream's making and ending; its read side is in stream_read.cpp, its write side in
// stream_write.cpp.
#include "websocket/stream.hpp"

#include <sys/socket.h>

#include <memory>
#include <string>
#include <utility>

#include <boost/asio/write.hpp>

#include "websocket/core/server_handshake.hpp"
#include "websocket/detail/read_side.hpp"
#include "websocket/detail/socket_io.hpp"

namespace tarnvale::websocket {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

Stream::Stream(tcp::socket socket, Connection connection)
    : socket_(std::move(socket)),
      connection_(std::move(connection)),
      read_(std::make_shared<ReadSide>()),
      output_(std::make_unique<Output>()) {
  // A direct read or write on socket() reports "would block" instead of stalling the thread.
  boost::system::error_code ec;
  socket_.non_blocking(true, ec);
  // When another connection's growth ends this one for the budget, its output goes at once
  // and the socket is shut down: whatever the connection waits for ends, and it reports the
  // budget's refusal.
  connection_.account().on_ended([fd = socket_.native_handle(), output = output_.get()] {
    output->front = std::string();
    output->payload.clear();
    ::shutdown(fd, SHUT_RDWR);
  });
}

asio::awaitable<Result<Stream, Error>> Stream::accept(tcp::socket socket, std::shared_ptr<MemoryBudget> budget,
                                                      std::function<void()> request_read) {
  // When another connection's growth ends the handshake for the budget, the socket is shut
  // down: the read ends at once, and it reports the budget's refusal.
  // On the heap, so that the coroutine frame stays small.
  auto handshake = std::make_unique<ServerHandshake>(budget);
  handshake->account().on_ended([fd = socket.native_handle()] { ::shutdown(fd, SHUT_RDWR); });
  auto response = co_await read_handshake(socket, *handshake);
  if (!response) co_return unexpected(std::move(response).error());
  if (request_read) request_read();
  // The request is read: what it held goes back before the response is written.
  handshake.reset();
  auto [ec, written] = co_await asio::async_write(socket, buffer_of(*response), kAwaitTuple);
  if (ec) co_return unexpected(io_error(ec));
  co_return Stream(std::move(socket), Connection(Role::server, 0, std::move(budget)));
}

// A watch that ends after its stream must not ring a waker that may be gone too.
Stream::~Stream() {
  if (read_) read_->forget_waker();
}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (read_) read_->forget_waker();
  socket_ = std::move(other.socket_);
  connection_ = std::move(other.connection_);
  read_ = std::move(other.read_);
  output_ = std::move(other.output_);
  prepared_header_ = other.prepared_header_;
  return *this;
}

tcp::socket Stream::release_socket() && {
  end_output();
  read_->release(socket_);
  return std::move(socket_);
}

}  // namespace tarnvale::websocket
