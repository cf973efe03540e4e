#include "server/detail/connection.hpp"

#include <cstdint>
#include <functional>
#include <random>
#include <utility>
#include <variant>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "platform/wakeup.hpp"
#include "protocol/codes.hpp"
#include "server/detail/lingering_close.hpp"
#include "server/detail/request_handling.hpp"
#include "server/detail/subscriptions.hpp"
#include "server/detail/update_pass.hpp"

namespace tarnvale::server {

namespace asio = boost::asio;

namespace {

// Passes in a row after which the loop gives way to the other tasks. A client that always
// has input ready and needs no answer (a stream of pongs) would otherwise never let the
// sampler, the listener or another connection run.
constexpr int kPassBudget = 128;

// What one pass took: a client event, or an event of the tick receiver.
using Taken = std::variant<std::monostate, websocket::Event, tree::TickEvent>;

// The step after `sent`: `then`, or the error of the failed send.
StepResult after(Result<void, websocket::Error> sent, Step then) {
  if (!sent) return unexpected(std::move(sent).error());
  return then;
}

// Acts on one client event.
asio::awaitable<StepResult> on_event(websocket::Stream& stream, const tree::DataStore& store,
                                     Subscriptions& subscriptions, websocket::Event event) {
  if (auto* text = std::get_if<websocket::Text>(&event)) {
    co_return co_await handle_text_request(stream, store, subscriptions, std::move(text->payload));
  }
  if (std::holds_alternative<websocket::Binary>(event)) {
    const auto& close = protocol::kCloseBinaryMessage;
    co_return after(co_await stream.close(close.code, close.reason), Step::closed);
  }
  // The stream ends only after a completed closing handshake.
  if (std::holds_alternative<websocket::End>(event)) co_return Step::closed;
  // A ping's pong, or a client close's answer, was queued while reading: send it.
  const bool closing = std::holds_alternative<websocket::Close>(event);
  co_return after(co_await stream.flush(), closing ? Step::closed : Step::next);
}

// Acts on a result of the tick receiver that is not a tick.
asio::awaitable<StepResult> on_tick_end(websocket::Stream& stream, tree::TickEvent event) {
  if (std::holds_alternative<tree::TickLagged>(event)) {
    const auto& close = protocol::kCloseLagged;
    co_return after(co_await stream.close(close.code, close.reason), Step::closed);
  }
  co_return Step::ended;
}

}  // namespace

asio::awaitable<StepResult> serve_connection(websocket::Stream& stream, tree::DataStore store) {
  const auto executor = co_await asio::this_coro::executor;
  // Rung by the next tick and by the socket's readiness, which stays watched across ticks.
  platform::Wakeup wakeup(executor);
  auto ticks = store.subscribe_ticks();
  Subscriptions subscriptions;
  // Which of the two waits is looked at first is chosen afresh, fairly, at every look.
  std::minstd_rand coin(std::random_device{}());
  int passes = 0;

  for (;;) {
    if (++passes == kPassBudget) {
      passes = 0;
      co_await asio::post(executor, asio::use_awaitable);
    }
    Taken taken;
    const bool ticks_first = (coin() & 1) != 0;
    for (int look = 0; look < 2 && std::holds_alternative<std::monostate>(taken); ++look) {
      if ((look == 0) == ticks_first) {
        if (auto tick = ticks.try_recv()) taken = *tick;
      } else {
        auto polled = stream.poll();
        if (!polled) co_return unexpected(std::move(polled).error());
        if (*polled) taken = std::move(**polled);
      }
    }
    if (std::holds_alternative<std::monostate>(taken)) {
      if (stream.idle() == websocket::Stream::Idle::yield) {
        co_await asio::post(executor, asio::use_awaitable);
        continue;
      }
      // Neither is ready: sleep until one can make progress. Being woken takes nothing from
      // either side, so the side that loses the next look loses nothing.
      ticks.wake_on_tick(wakeup);
      const auto watching = stream.sleep_on(wakeup);
      co_await wakeup.sleep();
      continue;
    }
    StepResult step = Step::next;
    if (auto* event = std::get_if<websocket::Event>(&taken)) {
      step = co_await on_event(stream, store, subscriptions, std::move(*event));
    } else if (auto& tick = std::get<tree::TickEvent>(taken); std::holds_alternative<std::uint64_t>(tick)) {
      // The update pass, inline rather than a coroutine of its own: its write usually goes
      // out whole at once, and a pass per connection per tick is the service's hottest path.
      auto pass = publish_updates(stream, store, subscriptions);
      if (!pass) co_return unexpected(std::move(pass).error());
      if (*pass == websocket::Stream::Written::partly) step = after(co_await stream.drain(), Step::next);
    } else {
      step = co_await on_tick_end(stream, tick);
    }
    if (!step || *step != Step::next) co_return step;
  }
}

asio::awaitable<Result<void, websocket::Error>> handle_connection(asio::ip::tcp::socket socket, tree::DataStore store,
                                                                 std::shared_ptr<websocket::MemoryBudget> budget,
                                                                 PendingHandshake* handshake) {
  std::function<void()> request_read;
  if (handshake != nullptr) request_read = [handshake] { handshake->request_read(); };
  auto accepted = co_await websocket::Stream::accept(std::move(socket), std::move(budget), std::move(request_read));
  if (!accepted) {
    // The read or write that ended the handshake failed because the socket was shut down.
    if (handshake != nullptr && handshake->ended()) co_return unexpected(PendingHandshake::ended_error());
    co_return unexpected(std::move(accepted).error());
  }
  auto ended = co_await serve_connection(*accepted, std::move(store));
  if (!ended) co_return unexpected(std::move(ended).error());
  if (*ended == Step::closed) {
    // Closing at once, with client input unread or still to come, makes the kernel answer
    // with a reset, which destroys the close frame and whatever was queued before it.
    close_lingering(std::move(*accepted).release_socket());
  }
  co_return Result<void, websocket::Error>();
}

}  // namespace tarnvale::server
