/*
 * Drives a WebSocket client of the local service synchronously: each public call spawns a
 * coroutine on the private io_context, then pumps that context with run_until until the coroutine
 * fills a shared optional slot or a deadline passes. The constructor connects over TCP and spawns
 * the handshake, and open() moves its result into stream_, which every later call needs. Sends
 * share run_send, and reads go through next_within, which polls the stream and otherwise races a
 * wait for input against a timer. After any operation overruns, stuck_ refuses further sends and
 * reads, because the abandoned coroutine may still be using the stream.
 */
#include "e2e/service_client.hpp"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <thread>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace tarnvale::e2e {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using Sent = Result<void, websocket::Error>;

namespace {

// Bounds each send, and is added to the caller's timeout in next() so that next_within's own timer
// normally fires first.
constexpr std::chrono::milliseconds kSendDeadline{5000};

// Completion handler for co_spawn: an exception escaping a spawned coroutine is rethrown out of
// io_.run_one_until, so it surfaces in the test thread.
void rethrow(std::exception_ptr e) {
  if (e) std::rethrow_exception(e);
}

// A Close without a code renders as a bare "close"; "end" covers any alternative not matched
// above.
std::string render(websocket::Event event) {
  if (auto* text = std::get_if<websocket::Text>(&event)) return std::string(text->payload.view());
  if (auto* close = std::get_if<websocket::Close>(&event)) {
    if (!close->code) return "close";
    return "close " + std::to_string(*close->code) + " " + close->reason;
  }
  if (auto* pong = std::get_if<websocket::Pong>(&event)) return "pong " + pong->payload;
  if (auto* ping = std::get_if<websocket::Ping>(&event)) return "ping " + ping->payload;
  if (std::holds_alternative<websocket::Binary>(event)) return "binary";
  return "end";
}

// The timer is created once, before the loop, so `timeout` bounds the whole wait rather than each
// wake-up; events already buffered are returned by poll() without waiting at all.
asio::awaitable<void> next_within(websocket::Stream* stream, std::chrono::milliseconds timeout,
                                  std::shared_ptr<std::optional<std::string>> out) {
  using namespace asio::experimental::awaitable_operators;
  asio::steady_timer timer(co_await asio::this_coro::executor, timeout);
  for (;;) {
    auto polled = stream->poll();
    if (!polled) {
      out->emplace("error: " + polled.error().display());
      co_return;
    }
    if (*polled) {
      out->emplace(render(std::move(**polled)));
      co_return;
    }
    // The || operator cancels whichever side loses; index 1 means the timer won. Input that does
    // not complete an event leaves poll() empty, so the loop waits again under the same timer.
    auto woken = co_await (websocket::wait_for_input(*stream) || timer.async_wait(asio::use_awaitable));
    if (woken.index() == 1) {
      out->emplace("timeout");
      co_return;
    }
  }
}

// The coroutine owns `bytes`, so the buffer lives until the write completes; async_write either
// writes everything or reports an error, so the count is not checked.
asio::awaitable<Sent> write_raw(tcp::socket* socket, std::string bytes) {
  auto [ec, n] = co_await asio::async_write(*socket, asio::buffer(bytes), asio::as_tuple(asio::use_awaitable));
  if (ec) co_return unexpected(websocket::Error::io(ec.value()));
  co_return Sent{};
}

// The slot is shared, so it stays alive even when the caller stops pumping before this coroutine
// finishes.
asio::awaitable<void> send_into(asio::awaitable<Sent> send, std::shared_ptr<std::optional<Sent>> out) {
  out->emplace(co_await std::move(send));
}

tcp::endpoint service_endpoint() { return {asio::ip::address_v4::loopback(), kServicePort}; }

}  // namespace

// Blocking connect to the loopback port; the caller owns the returned descriptor, and on failure
// it is closed here and -1 is returned.
int connect_tcp() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(kServicePort);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Empty until the handshake coroutine ends, then holds either the open stream or the error.
struct ServiceClient::Handshake {
  std::optional<Result<websocket::Stream, websocket::Error>> result;
};

ServiceClient::ServiceClient(int receive_buffer) : handshake_(std::make_shared<Handshake>()) {
  tcp::socket socket(io_, tcp::v4());
  if (receive_buffer > 0) socket.set_option(tcp::socket::receive_buffer_size(receive_buffer));
  socket.connect(service_endpoint());
  // Read now, because the socket is moved into the handshake coroutine below.
  local_port_ = socket.local_endpoint().port();
  asio::co_spawn(
      io_,
      [](tcp::socket connected, std::shared_ptr<Handshake> out) -> asio::awaitable<void> {
        // The handshake only makes progress when open() pumps io_.
        out->result.emplace(co_await websocket::connect(std::move(connected), "/any/path?with=query"));
      }(std::move(socket), handshake_),
      rethrow);
}

ServiceClient::~ServiceClient() = default;

// restart() is needed because run_one_until leaves the context stopped whenever it runs out of
// work, after which later runs would return at once. `done` is checked before the deadline, so a
// condition already met returns true even with a zero timeout.
template <class Done>
bool ServiceClient::run_until(Done done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    io_.restart();
    io_.run_one_until(deadline);
  }
  return true;
}

// Repeat calls return true once open; a failed handshake leaves its error in place, so later calls
// return false without retrying.
bool ServiceClient::open(std::chrono::milliseconds timeout) {
  if (stream_) return true;
  if (!run_until([this] { return handshake_->result.has_value(); }, timeout)) return false;
  if (!*handshake_->result) return false;
  stream_.emplace(std::move(*handshake_->result).value());
  return true;
}

// On overrun the send coroutine may still hold the stream, hence stuck_. Returns true only when
// the send completed and its result carries no error.
bool ServiceClient::run_send(asio::awaitable<Sent> send) {
  auto out = std::make_shared<std::optional<Sent>>();
  asio::co_spawn(io_, send_into(std::move(send), out), rethrow);
  if (!run_until([&out] { return out->has_value(); }, kSendDeadline)) {
    stuck_ = true;
    return false;
  }
  return out->value().has_value();
}

// Every send returns false without doing anything when the connection is not open or an earlier
// operation overran.
bool ServiceClient::send_text(std::string text) {
  return stream_ && !stuck_ && run_send(stream_->send_text(std::move(text)));
}
bool ServiceClient::send_binary(std::string payload) {
  return stream_ && !stuck_ && run_send(websocket::send_binary(*stream_, std::move(payload)));
}
bool ServiceClient::send_ping(std::string_view payload) {
  return stream_ && !stuck_ && run_send(websocket::send_ping(*stream_, payload));
}
bool ServiceClient::close(std::uint16_t code, std::string_view reason) {
  return stream_ && !stuck_ && run_send(stream_->close(code, reason));
}
bool ServiceClient::send_raw(std::string bytes) {
  // Goes straight to the underlying socket, so no WebSocket framing is added.
  return stream_ && !stuck_ && run_send(write_raw(&stream_->socket(), std::move(bytes)));
}

// The outer limit is timeout + kSendDeadline, e.g. 5000 ms allows 10000 ms; reaching it means
// next_within itself overran, so the client is marked stuck.
std::string ServiceClient::next(std::chrono::milliseconds timeout) {
  if (!stream_ || stuck_) return "error: not open";
  auto out = std::make_shared<std::optional<std::string>>();
  asio::co_spawn(io_, next_within(&*stream_, timeout, out), rethrow);
  if (!run_until([&out] { return out->has_value(); }, timeout + kSendDeadline)) {
    stuck_ = true;
    return "timeout";
  }
  return std::move(**out);
}

// Each call to next() gets the remaining time, clamped at zero. Any result lacking the DataUpdate
// type marker is returned, including "timeout" and "error:" strings, which ends the loop.
std::string ServiceClient::next_reply(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    std::string got = next(std::max(left, std::chrono::milliseconds(0)));
    if (got.find(R"("type":"DataUpdate")") == std::string::npos) return got;
  }
}

// Non-blocking reads discard data. While data keeps arriving it reads again without waiting; on
// EAGAIN it polls for the time left, and any other recv error counts as a reset.
TcpEnd ServiceClient::tcp_end(std::chrono::milliseconds timeout) {
  if (!stream_) return TcpEnd::open;
  const int fd = stream_->socket().native_handle();
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    char chunk[4096];
    const ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
    if (n == 0) {
      // A reset that answers bytes the client sent last comes after the end of the stream;
      // it leaves its error pending on the socket.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      // Reading SO_ERROR also clears the pending error.
      int error = 0;
      socklen_t len = sizeof error;
      ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len);
      return error == 0 ? TcpEnd::orderly : TcpEnd::reset;
    }
    if (n < 0 && errno != EAGAIN) return TcpEnd::reset;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Checked after successful reads as well, so a peer that keeps sending still ends in
    // TcpEnd::open at the deadline.
    if (left.count() <= 0) return TcpEnd::open;
    if (n < 0) {
      pollfd p{fd, POLLIN, 0};
      ::poll(&p, 1, static_cast<int>(left.count()));
    }
  }
}

// stream_ stays engaged, so later calls are not refused by the stream_ check and act on the closed
// socket.
void ServiceClient::drop() {
  if (stream_) {
    boost::system::error_code ignored;
    stream_->socket().close(ignored);
  }
}

// Concatenates without escaping, so `type` and `path` must contain no quote or backslash.
std::string request(std::string_view type, std::string_view path) {
  return R"({"uuid":"6f1c2b1e-2d1a-4c8e-9a55-0d4c2b7a9e01","type":")" + std::string(type) +
         R"(","body":{"path":")" + std::string(path) + R"("}})";
}

}  // namespace tarnvale::e2e
