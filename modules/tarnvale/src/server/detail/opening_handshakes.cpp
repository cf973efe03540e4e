#include "server/detail/opening_handshakes.hpp"

#include <sys/socket.h>

#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tarnvale::server {

PendingHandshake::PendingHandshake(OpeningHandshakes& list, int fd)
    : list_(list), fd_(fd), started_(Clock::now()) {
  list.list_.push_back(*this);
}

PendingHandshake::~PendingHandshake() {
  if (ended_) list_.descriptor_released();
}

websocket::Error PendingHandshake::ended_error() {
  return websocket::Error::protocol(std::string(websocket::kHandshakeNotFinished) +
                                    ": its descriptor was needed for a new connection");
}

bool OpeningHandshakes::end_oldest(Clock::time_point now) {
  if (!endable(now)) return false;
  PendingHandshake& oldest = list_.front();
  list_.pop_front();
  oldest.ended_ = true;
  ++releasing_;
  // Shut down rather than closed: the descriptor is the connection's, and closing it here
  // could give its number to a new connection while the old one still uses it.
  ::shutdown(oldest.fd_, SHUT_RDWR);
  return true;
}

std::optional<OpeningHandshakes::Clock::time_point> OpeningHandshakes::oldest_endable_at() const {
  if (list_.empty()) return std::nullopt;
  return list_.front().started_ + kGrace;
}

boost::asio::awaitable<void> OpeningHandshakes::released(std::chrono::milliseconds most) {
  const auto deadline = Clock::now() + most;
  while (releasing_ > 0 && Clock::now() < deadline) {
    released_.expires_at(deadline);
    co_await released_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

void OpeningHandshakes::descriptor_released() {
  if (--releasing_ == 0) released_.cancel();
}

}  // namespace tarnvale::server
