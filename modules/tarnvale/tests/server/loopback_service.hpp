// Test support: the server's connection handling over loopback with a memory budget of the
// test's own, and blocking raw clients to drive it.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/detail/connection.hpp"
#include "websocket/frames.hpp"
#include "websocket/upgrade_request.hpp"

namespace tarnvale::server::testing {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

inline constexpr const char* kGet =
    R"({"uuid":"00000000-0000-0000-0000-000000000002","type":"GetValue","body":{"path":"system.uptime"}})";

// A blocking client socket whose opening handshake is done.
class RawClient {
 public:
  // `receive_buffer`, when given, is the size of the socket's receive buffer.
  explicit RawClient(unsigned short port, int receive_buffer = 0) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    if (receive_buffer != 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                 send(websocket::testing::upgrade_request()) &&
                 receive_until("\r\n\r\n");
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  ~RawClient() { ::close(fd_); }
  RawClient(const RawClient&) = delete;
  RawClient& operator=(const RawClient&) = delete;

  bool connected() const { return connected_; }
  unsigned short port() const { return port_; }
  bool send(std::string_view bytes) {
    for (std::size_t at = 0; at < bytes.size();) {
      const ssize_t n = ::send(fd_, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
      if (n <= 0) return false;
      at += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Receives until what came holds `wanted`: false when the connection ends or 5 s pass first.
  bool receive_until(std::string_view wanted) {
    std::size_t searched = 0;
    while (received_.find(wanted, searched) == std::string::npos) {
      searched = received_.size() < wanted.size() ? 0 : received_.size() - wanted.size() + 1;
      pollfd p{fd_, POLLIN, 0};
      char chunk[64 * 1024];
      if (::poll(&p, 1, 5000) <= 0) return false;
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return false;
      received_.append(chunk, static_cast<std::size_t>(n));
    }
    last_ = std::move(received_);
    received_.clear();
    return true;
  }
  // What the last receive_until() that succeeded received.
  const std::string& last() const { return last_; }
  bool answers_get_value() {
    return send(websocket::testing::frame(websocket::testing::kFin | websocket::testing::kText, kGet)) &&
           receive_until("GetValueResponse");
  }

 private:
  int fd_;
  bool connected_ = false;
  unsigned short port_ = 0;
  std::string received_;
  std::string last_;
};

// A store whose tree holds system.uptime.
inline tree::DataStore store_with_uptime() {
  auto store = tree::DataStore::create();
  tree::DataNode system = tree::DataNode::branch();
  system.insert("uptime", tree::DataNode::leaf(std::uint64_t{42}, tree::kUnitSeconds));
  store.publish_system(std::move(system));
  return store;
}

// Serves one connection with `budget`, recording in `ended`, by the client's port, "success"
// or the error that ended it.
inline asio::awaitable<void> serve_connection(tcp::socket socket, tree::DataStore store,
                                              std::shared_ptr<websocket::MemoryBudget> budget,
                                              std::map<unsigned short, std::string>& ended) {
  const unsigned short port = socket.remote_endpoint().port();
  auto result = co_await handle_connection(std::move(socket), std::move(store), std::move(budget));
  ended[port] = result ? "success" : result.error().display();
}

inline asio::awaitable<void> accept_connections(tcp::acceptor& acceptor, tree::DataStore store,
                                                std::shared_ptr<websocket::MemoryBudget> budget,
                                                std::map<unsigned short, std::string>& ended, int send_buffer) {
  for (;;) {
    tcp::socket socket = co_await acceptor.async_accept(asio::use_awaitable);
    if (send_buffer != 0) socket.set_option(asio::socket_base::send_buffer_size(send_buffer));
    asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket), store, budget, ended), asio::detached);
  }
}

// Serves every connection to `acceptor` with `budget`, recording in `ended`, by the client's
// port, "success" or the error that ended it. `send_buffer`, when given, is the size of each
// connection's send buffer.
inline void serve_connections(tcp::acceptor& acceptor, tree::DataStore store,
                              std::shared_ptr<websocket::MemoryBudget> budget,
                              std::map<unsigned short, std::string>& ended, int send_buffer = 0) {
  asio::co_spawn(acceptor.get_executor(),
                 accept_connections(acceptor, std::move(store), std::move(budget), ended, send_buffer), asio::detached);
}

// Runs `f` on the thread of `io` (which another thread runs) and returns its result.
template <class F>
auto on_service_thread(asio::io_context& io, F f) {
  std::promise<decltype(f())> result;
  asio::post(io, [&] { result.set_value(f()); });
  return result.get_future().get();
}

// Runs `clients` on a thread of its own while this thread runs `io`, until they are done.
template <class F>
void run_with_clients(asio::io_context& io, F clients) {
  std::thread thread([&] {
    clients();
    io.stop();
  });
  io.run();
  thread.join();
}

}  // namespace tarnvale::server::testing
