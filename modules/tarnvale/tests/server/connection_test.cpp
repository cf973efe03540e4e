// The connection loop over a real WebSocket pair: each message kind, the close codes, ticks,
// the lag report, the fair choice between a ready message and a ready tick, and the turn it
// gives the other tasks.
#include "server/detail/connection.hpp"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/write.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "server/stream_pair.hpp"
#include "websocket/frames.hpp"

namespace tarnvale::server {
namespace {

using namespace testing;
using Done = StepResult;

constexpr const char* kSubscribe =
    R"({"uuid":"00000000-0000-0000-0000-000000000001","type":"SubscribeValue","body":{"path":"system.uptime"}})";
constexpr const char* kGet =
    R"({"uuid":"00000000-0000-0000-0000-000000000002","type":"GetValue","body":["system.uptime"]})";

tree::DataNode system_uptime() {
  tree::DataNode system = tree::DataNode::branch();
  system.insert("uptime", tree::DataNode::leaf(std::uint64_t{42}, tree::kUnitSeconds));
  return system;
}

// Runs the connection loop on the server stream; `*out` holds its result once it ended.
void start_loop(websocket::Stream& server, tree::DataStore store, std::shared_ptr<std::optional<Done>> out) {
  asio::co_spawn(
      server.socket().get_executor(),
      [](websocket::Stream* stream, tree::DataStore data, std::shared_ptr<std::optional<Done>> done)
          -> asio::awaitable<void> { done->emplace(co_await serve_connection(*stream, std::move(data))); }(
          &server, std::move(store), std::move(out)),
      [](std::exception_ptr e) {
        if (e) std::rethrow_exception(e);
      });
}

asio::awaitable<void> settle(std::shared_ptr<std::optional<Done>> result) {
  auto ex = co_await asio::this_coro::executor;
  for (int i = 0; i < 1000 && !result->has_value(); ++i) co_await asio::post(ex, asio::use_awaitable);
}

// Closes from the client side, reads the answer and lets the connection loop end.
asio::awaitable<void> close_cleanly(websocket::Stream& client, std::shared_ptr<std::optional<Done>> result) {
  EXPECT_TRUE((co_await client.close(1000, "")).has_value());
  co_await next_text(client);
  co_await settle(std::move(result));
}

// Ended without error, after a close frame went out: the socket is left to a lingering close.
bool ended_by_close(const std::shared_ptr<std::optional<Done>>& result) {
  return result->has_value() && (*result)->has_value() && ***result == Step::closed;
}

class ConnectionLoopTest : public ::testing::Test {
 protected:
  ConnectionLoopTest() { store.publish_system(system_uptime()); }

  asio::io_context io;
  tree::DataStore store = tree::DataStore::create();
};

// What a client writes at once, what comes back, and how the connection loop then ends.
struct MessageKindCase {
  const char* name;
  std::string sent;                 // hand-built frames
  std::vector<std::string> answers;  // each found in the next message, as next_text() shows it
  bool drop;                        // the client then drops TCP without a close
  std::string error;                // "" for an end after a close frame went out
};

asio::awaitable<void> message_kind(tree::DataStore store, const MessageKindCase& c) {
  auto pair = co_await connected_streams();
  auto result = std::make_shared<std::optional<Done>>();
  start_loop(*pair.server, store, result);
  co_await asio::async_write(pair.client->socket(), asio::buffer(c.sent), asio::use_awaitable);
  for (const std::string& answer : c.answers) EXPECT_THAT(co_await next_text(*pair.client), ::testing::HasSubstr(answer));
  if (c.drop) pair.client->socket().close();
  co_await settle(result);
  if (c.error.empty()) {
    EXPECT_TRUE(ended_by_close(result));
  } else {
    const bool failed = result->has_value() && !(*result)->has_value();
    EXPECT_TRUE(failed);
    if (failed) {
      EXPECT_EQ((*result)->error().display(), c.error);
    }
  }
}

TEST_F(ConnectionLoopTest, EachMessageKind) {
  namespace frames = websocket::testing;
  const MessageKindCase cases[] = {
      // A ping is answered with its payload and the connection goes on; a pong changes
      // nothing; a client close is echoed with its code and reason, and the loop ends cleanly.
      {"ping, pong, request, close",
       frames::frame(frames::kFin | frames::kPing, "are you there") + frames::frame(frames::kFin | frames::kPong, "") +
           frames::frame(frames::kFin | frames::kText, kGet) +
           frames::frame(frames::kFin | frames::kClose, frames::close_body(1000, "bye")),
       {"pong are you there", "GetValueResponse", "close 1000 bye"}, false, ""},
      // A binary message is refused with 1003 and the loop ends cleanly.
      {"binary", frames::frame(frames::kFin | frames::kBinary, "\x01\x02"),
       {"close 1003 tarnvale accepts JSON text messages only"}, false, ""},
      // A client that drops TCP without a close ends the loop with the protocol error.
      {"dropped", "", {}, true, "WebSocket protocol error: Connection reset without closing handshake"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    run_test(io, message_kind(store, c));
    io.restart();
  }
}

asio::awaitable<void> ticks_and_lag(tree::DataStore store) {
  auto pair = co_await connected_streams();
  auto result = std::make_shared<std::optional<Done>>();
  start_loop(*pair.server, store, result);
  EXPECT_TRUE((co_await pair.client->send_text(kSubscribe)).has_value());
  EXPECT_NE((co_await next_text(*pair.client)).find("SubscribeValueResponse"), std::string::npos);
  // One tick, one update per subscribed path.
  store.notify_tick();
  EXPECT_NE((co_await next_text(*pair.client)).find(R"("topic":"DataUpdate-system.uptime")"), std::string::npos);
  // Seventeen ticks before the connection looks again: it lagged and is closed with 1008.
  for (int i = 0; i < 17; ++i) store.notify_tick();
  EXPECT_EQ(co_await next_text(*pair.client), "close 1008 client could not keep up with system updates");
  co_await settle(result);
  EXPECT_TRUE(ended_by_close(result));
}

TEST_F(ConnectionLoopTest, TicksPushUpdatesAndALaggingClientIsClosed) {
  run_test(io, ticks_and_lag(store));
}

// A request and a tick ready at the same moment: either may be served first, at random,
// and neither is lost.
asio::awaitable<void> fair_choice(tree::DataStore store, int* reply_first, int* update_first) {
  for (int trial = 0; trial < 64; ++trial) {
    auto pair = co_await connected_streams();
    auto result = std::make_shared<std::optional<Done>>();
    start_loop(*pair.server, store, result);
    EXPECT_TRUE((co_await pair.client->send_text(kSubscribe)).has_value());
    co_await next_text(*pair.client);
    EXPECT_TRUE((co_await pair.client->send_text(kGet)).has_value());
    store.notify_tick();
    const std::string first = co_await next_text(*pair.client);
    const std::string second = co_await next_text(*pair.client);
    const bool reply = first.find("GetValueResponse") != std::string::npos;
    const bool update = first.find("DataUpdate") != std::string::npos;
    EXPECT_TRUE(reply ? second.find("DataUpdate") != std::string::npos
                      : second.find("GetValueResponse") != std::string::npos);
    *reply_first += reply;
    *update_first += update;
    co_await close_cleanly(*pair.client, result);
  }
}

TEST_F(ConnectionLoopTest, ReadyMessageAndReadyTickAreServedInRandomOrder) {
  int reply_first = 0;
  int update_first = 0;
  run_test(io, fair_choice(store, &reply_first, &update_first));
  EXPECT_EQ(reply_first + update_first, 64);
  EXPECT_GT(reply_first, 12);
  EXPECT_GT(update_first, 12);
}


// A message much larger than one read, already complete in the socket when the connection
// first looks: it must be read to its end without waiting for bytes that will never come.
asio::awaitable<void> large_request_already_received(tree::DataStore store, bool* answered) {
  auto pair = co_await connected_streams();
  std::string padded = std::string(kGet) + std::string(1 << 20, ' ');
  EXPECT_TRUE((co_await pair.client->send_text(std::move(padded))).has_value());
  asio::steady_timer pause(co_await asio::this_coro::executor, std::chrono::milliseconds(50));
  co_await pause.async_wait(asio::use_awaitable);
  auto result = std::make_shared<std::optional<Done>>();
  start_loop(*pair.server, store, result);
  *answered = (co_await next_text(*pair.client)).find("GetValueResponse") != std::string::npos;
  co_await close_cleanly(*pair.client, result);
}

TEST_F(ConnectionLoopTest, LargeMessageAlreadyInTheSocketIsReadWithoutANewArrival) {
  bool answered = false;
  std::thread watchdog([this] {
    for (int i = 0; i < 100 && !io.stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    io.stop();
  });
  run_test(io, large_request_already_received(store, &answered));
  watchdog.join();
  EXPECT_TRUE(answered);
}


// A pong needs no answer, so a client that sends them without pause always has input ready:
// the connection must still give the other tasks their turn within a bounded number of
// passes, or the sampler's timer and every other connection stop. Here a thousand pongs and
// a ping wait whole in the socket: another task runs before the connection has read them all.
asio::awaitable<void> pongs_then_ping(tree::DataStore store, bool* other_task_ran_first) {
  namespace frames = websocket::testing;
  auto pair = co_await connected_streams();
  std::string input;
  for (int i = 0; i < 1000; ++i) input += frames::frame(frames::kFin | frames::kPong, "");
  input += frames::frame(frames::kFin | frames::kPing, "last");
  asio::write(pair.client->socket(), asio::buffer(input));
  for (int i = 0; i < 5000 && pair.server->socket().available() < input.size(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  auto result = std::make_shared<std::optional<Done>>();
  start_loop(*pair.server, store, result);
  co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
  *other_task_ran_first = pair.server->socket().available() != 0;
  auto pong = co_await websocket::next(*pair.client);
  EXPECT_TRUE(pong && *pong == websocket::Event(websocket::Pong{"last"}));
  co_await close_cleanly(*pair.client, result);
  EXPECT_TRUE(ended_by_close(result));
}

TEST_F(ConnectionLoopTest, ClientThatNeverPausesDoesNotStarveOtherTasks) {
  bool other_task_ran_first = false;
  run_test(io, pongs_then_ping(store, &other_task_ran_first));
  EXPECT_TRUE(other_task_ran_first);
}

}  // namespace
}  // namespace tarnvale::server
