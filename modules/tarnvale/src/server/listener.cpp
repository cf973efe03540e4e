#include "server/listener.hpp"

#include <unistd.h>

#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/console.hpp"
#include "platform/error_log.hpp"
#include "platform/fault.hpp"
#include "server/detail/accept_pause.hpp"
#include "server/detail/connection.hpp"
#include "server/detail/listen_socket.hpp"
#include "server/detail/memory_budget_size.hpp"
#include "server/detail/memory_return.hpp"
#include "server/detail/opening_handshakes.hpp"

namespace tarnvale::server {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

// Accepts taken in a row before the accept loop lets the other tasks run.
constexpr int kAcceptBurst = 32;

using Clock = std::chrono::steady_clock;

asio::awaitable<void> connection_task(tcp::socket socket, std::string peer, tree::DataStore store,
                                      std::shared_ptr<websocket::MemoryBudget> budget,
                                      std::shared_ptr<MemoryReturn> memory,
                                      std::shared_ptr<OpeningHandshakes> handshakes) {
  PendingHandshake handshake(*handshakes, socket.native_handle());
  auto result = co_await handle_connection(std::move(socket), std::move(store), std::move(budget), &handshake);
  memory->connection_ended();
  if (result) co_return;
  platform::write_error_line(platform::LineKind::connection_failure,
                             {"WebSocket connection from ", peer, " failed: ", result.error().display()});
}

// Descriptors have run out and a handshake is endable: ends the one that has waited longest,
// one for each accept that failed. Its connection closes its descriptor when it next runs, and
// accepting goes on once it has.
asio::awaitable<void> end_a_handshake(tcp::acceptor& listener, OpeningHandshakes& handshakes) {
  if (!connection_waiting(listener.native_handle())) {
    // Nobody needs a descriptor yet: a handshake is ended only for a connection.
    co_await listener.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
    co_return;
  }
  handshakes.end_oldest(Clock::now());
  co_await handshakes.released(AcceptPause::kLongestPause);
}

}  // namespace

asio::awaitable<Result<void, platform::IoError>> serve(std::string_view address, tree::DataStore store) {
  auto executor = co_await asio::this_coro::executor;
  auto addr = parse_address(address);
  if (!addr) co_return unexpected(addr.error());
  auto fd = open_listener(*addr);
  if (!fd) co_return unexpected(fd.error());

  tcp::acceptor listener(executor);
  boost::system::error_code ec;
  listener.assign(tcp::v4(), *fd, ec);
  if (ec) {
    ::close(*fd);
    co_return unexpected(platform::IoError::from_code(ec.value()));
  }

  const std::string line = "tarnvale listening on ws://" + std::string(address) + "\n";
  if (auto written = platform::write_stdout(line); !written) {
    throw std::runtime_error("failed printing to stdout: " + written.error().display());
  }

  const auto memory = std::make_shared<MemoryReturn>(executor);
  const auto budget = std::make_shared<websocket::MemoryBudget>(memory_budget_size());
  const auto handshakes = std::make_shared<OpeningHandshakes>(executor);
  AcceptPause pause(executor);
  int burst = 0;
  for (;;) {
    if (burst >= kAcceptBurst) {
      burst = 0;
      co_await asio::post(executor, asio::use_awaitable);
    }
    auto accepted = accept_connection(listener.native_handle());
    if (!accepted) {
      const int code = accepted.error();
      const AcceptError kind = classify_accept_error(code);
      switch (kind) {
        case AcceptError::would_block:
          // The backlog is empty; the reactor reports the next connection.
          burst = 0;
          pause.found_none();
          co_await listener.async_wait(tcp::acceptor::wait_read, asio::as_tuple(asio::use_awaitable));
          continue;
        case AcceptError::per_connection:
          // Counts against the burst like an accepted connection, so a run of them yields too.
          ++burst;
          continue;
        case AcceptError::out_of_descriptors:
          if (handshakes->endable(Clock::now())) {
            co_await end_a_handshake(listener, *handshakes);
            continue;
          }
          // A handshake that will have waited its grace before the pause is over makes room then.
          co_await pause.failed(code, handshakes->oldest_endable_at());
          continue;
        case AcceptError::out_of_memory:
          co_await pause.failed(code);
          continue;
        case AcceptError::fatal:
          co_return unexpected(platform::IoError::from_code(code));
      }
    }
    pause.accepted();

    tcp::socket socket(executor);
    socket.assign(tcp::v4(), accepted->fd, ec);
    if (ec) {
      ::close(accepted->fd);
      co_return unexpected(platform::IoError::from_code(ec.value()));
    }
    asio::co_spawn(executor,
                   connection_task(std::move(socket), peer_text(accepted->peer), store, budget, memory, handshakes),
                   platform::ReportFaults{"connection"});
    ++burst;
  }
}

}  // namespace tarnvale::server
