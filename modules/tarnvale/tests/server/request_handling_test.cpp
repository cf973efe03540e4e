// Replies to requests over a real WebSocket pair: values, schemas, every error code, the
// subscription map and its limit, and the close for a request without a usable uuid.
#include "server/detail/request_handling.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/stream_pair.hpp"

namespace tarnvale::server {
namespace {

using namespace testing;

// The uuid that request() sends by default and that reply() and error_reply() expect echoed back.
constexpr const char* kUuid = "6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12";

// Pastes type, path and uuid into the JSON as they are, with no escaping, so each must hold no
// quote or backslash; the body is always an object with one "path" key.
std::string request(std::string_view type, std::string_view path, std::string_view uuid = kUuid) {
  return R"({"uuid":")" + std::string(uuid) + R"(","type":")" + std::string(type) + R"(","body":{"path":")" +
         std::string(path) + R"("}})";
}

// The expected answer carries the uuid twice, as "uuid" and as "topic", and `body` is pasted as
// raw JSON. The comparison is exact text, so key order matters: reply("GetValueResponse",
// R"({"path":"system.uptime","value":42})") must match byte for byte what the handler writes.
std::string reply(std::string_view type, std::string_view body, std::string_view uuid = kUuid) {
  return R"({"uuid":")" + std::string(uuid) + R"(","topic":")" + std::string(uuid) + R"(","type":")" +
         std::string(type) + R"(","body":)" + std::string(body) + "}";
}

// Always uses kUuid, so it fits only requests sent with the default uuid; "error" takes the place
// that "body" has in reply().
std::string error_reply(std::string_view code, std::string_view message) {
  return R"({"uuid":")" + std::string(kUuid) + R"(","topic":")" + std::string(kUuid) +
         R"(","type":"error","error":{"code":")" + std::string(code) + R"(","message":")" + std::string(message) +
         R"("}})";
}

// The published tree that the expected replies quote: system.cpu.all is 12.5 percent and
// system.uptime is 42 seconds, so GetValue on "system" yields {"cpu":{"all":12.5},"uptime":42}.
tree::DataNode small_system() {
  tree::DataNode cpu = tree::DataNode::branch();
  cpu.insert("all", tree::DataNode::leaf(12.5, tree::kUnitPercent));
  tree::DataNode system = tree::DataNode::branch();
  system.insert("cpu", std::move(cpu));
  system.insert("uptime", tree::DataNode::leaf(std::uint64_t{42}, tree::kUnitSeconds));
  return system;
}

// One request text and the exact text the client must receive as the next message.
struct Exchange {
  std::string in;
  std::string want;
};

// Sends each request through handle_text_request and collects what the client receives.
asio::awaitable<void> exchange_all(tree::DataStore store, Subscriptions* subscriptions,
                                   std::vector<Exchange> exchanges) {
  auto pair = co_await connected_streams();
  if (!pair.server) co_return;
  for (const auto& e : exchanges) {
    SCOPED_TRACE(e.in);
    // The exchanges run in order against one Subscriptions map, so a subscribe in one exchange is
    // seen by the later ones; every request here must leave the connection open (Step::next).
    auto keep = co_await handle_text_request(*pair.server, store, *subscriptions, websocket::MessageBuffer(e.in));
    EXPECT_TRUE(keep.has_value() && *keep == Step::next);
    // Only the very next message is compared, so a request that sent two messages, or none, would
    // fail here or at the following exchange.
    EXPECT_EQ(co_await next_text(*pair.client), e.want);
  }
}

class RequestHandlingTest : public ::testing::Test {
 protected:
  // Publishing in SetUp makes the data ready; the test without this fixture shows the answers
  // given before any sample.
  void SetUp() override { store.publish_system(small_system()); }
  asio::io_context io;
  tree::DataStore store = tree::DataStore::create();
  Subscriptions subscriptions;
};

TEST_F(RequestHandlingTest, RepliesToEachKindAndEachError) {
  // Paths are case sensitive: "system.CPU" does not exist, for GetValue, SubscribeValue and the
  // last UnsubscribeValue alike.
  const std::string missing = "path 'system.CPU' does not exist";
  run_test(io, exchange_all(store, &subscriptions,
                            {
                                {request("GetValue", "system.cpu.all"),
                                 reply("GetValueResponse", R"({"path":"system.cpu.all","value":12.5})")},
                                {request("GetValue", "system"),
                                 reply("GetValueResponse", R"({"path":"system","value":{"cpu":{"all":12.5},"uptime":42}})")},
                                {request("GetSchema", "system.uptime"),
                                 reply("GetSchemaResponse",
                                       R"({"path":"system.uptime","schema":{"kind":"value","unit":"seconds","valueType":"uint64"}})")},
                                {request("GetValue", "system.CPU"), error_reply("path_not_found", missing)},
                                {request("GetSchema", "system.cpu.all.x"),
                                 error_reply("path_not_found", "path 'system.cpu.all.x' does not exist")},
                                {request("SubscribeValue", "system.CPU"), error_reply("path_not_found", missing)},
                                {request("GetValues", "system"),
                                 error_reply("unsupported_message_type", "unsupported message type 'GetValues'")},
                                {request("GetValue", "system."),
                                 error_reply("invalid_path", "path segments must not be empty")},
                                {request("UnsubscribeValue", "system.nowhere"),
                                 reply("UnsubscribeValueResponse", R"({"path":"system.nowhere","removed":false})")},
                                {request("SubscribeValue", "system.cpu"),
                                 reply("SubscribeValueResponse",
                                       R"({"path":"system.cpu","subscribed":true,"value":{"all":12.5}})")},
                                {request("SubscribeValue", "system.cpu"),
                                 reply("SubscribeValueResponse",
                                       R"({"path":"system.cpu","subscribed":true,"value":{"all":12.5}})")},
                                {request("UnsubscribeValue", "system.CPU"),
                                 reply("UnsubscribeValueResponse", R"({"path":"system.CPU","removed":false})")},
                            }));
  // Only one entry is left: the second subscribe to system.cpu added none, the failed subscribes
  // added none, and unsubscribing system.CPU removed nothing.
  EXPECT_EQ(subscriptions.size(), 1u);
  EXPECT_TRUE(subscriptions.contains("system.cpu"));
}

TEST_F(RequestHandlingTest, UuidIsEchoedInEveryTextForm) {
  std::vector<Exchange> exchanges;
  // Four spellings of the same uuid: upper case, braces, a urn prefix and no hyphens. Each reply
  // must echo the uuid exactly as it was sent, not a normalised form.
  for (std::string uuid : {"6F1C2A9E-3B7D-4E21-9C55-0A8D7E3F4B12", "{6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12}",
                           "urn:uuid:6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12", "6f1c2a9e3b7d4e219c550a8d7e3f4b12"}) {
    exchanges.push_back({request("GetValue", "system.uptime", uuid),
                         reply("GetValueResponse", R"({"path":"system.uptime","value":42})", uuid)});
  }
  run_test(io, exchange_all(store, &subscriptions, exchanges));
}

// Nothing is published, so GetValue, GetSchema and SubscribeValue each get data_not_ready.
// UnsubscribeValue still answers removed:false, and no subscription is added.
TEST(RequestHandlingBeforeTheFirstSampleTest, OnlyUnsubscribeIsAnsweredBeforeTheFirstSample) {
  asio::io_context io;
  auto store = tree::DataStore::create();
  Subscriptions subscriptions;
  const std::string not_ready = error_reply("data_not_ready", "the first complete system sample is not available");
  run_test(io, exchange_all(store, &subscriptions,
                            {
                                {request("GetValue", "system"), not_ready},
                                {request("GetSchema", "system"), not_ready},
                                {request("SubscribeValue", "system"), not_ready},
                                {request("UnsubscribeValue", "system"),
                                 reply("UnsubscribeValueResponse", R"({"path":"system","removed":false})")},
                            }));
  EXPECT_TRUE(subscriptions.empty());
}

// The limit counts distinct paths that exist. The first 128 subscribes fill the map, so n128 is
// refused. n5 is already in the map and is accepted again. system.missing gets path_not_found
// rather than the limit error. Unsubscribing n0 frees one place for n129, which leaves 128
// entries.
TEST_F(RequestHandlingTest, LimitOf128CountsDistinctExistingPaths) {
  // 130 published leaves: 128 of them fill the map, the other two are tried at the limit.
  tree::DataNode many = tree::DataNode::branch();
  for (int i = 0; i < 130; ++i) many.insert("n" + std::to_string(i), tree::DataNode::leaf(std::uint64_t{1}));
  store.publish_system(std::move(many));
  std::vector<Exchange> exchanges;
  for (int i = 0; i < 128; ++i) {
    const std::string path = "system.n" + std::to_string(i);
    exchanges.push_back({request("SubscribeValue", path),
                         reply("SubscribeValueResponse", R"({"path":")" + path + R"(","subscribed":true,"value":1})")});
  }
  const std::string limit = error_reply("subscription_limit", "the connection has reached its subscription limit");
  exchanges.push_back({request("SubscribeValue", "system.n128"), limit});
  exchanges.push_back({request("SubscribeValue", "system.n5"),
                       reply("SubscribeValueResponse", R"({"path":"system.n5","subscribed":true,"value":1})")});
  exchanges.push_back({request("SubscribeValue", "system.missing"),
                       error_reply("path_not_found", "path 'system.missing' does not exist")});
  exchanges.push_back({request("UnsubscribeValue", "system.n0"),
                       reply("UnsubscribeValueResponse", R"({"path":"system.n0","removed":true})")});
  exchanges.push_back({request("SubscribeValue", "system.n129"),
                       reply("SubscribeValueResponse", R"({"path":"system.n129","subscribed":true,"value":1})")});
  run_test(io, exchange_all(store, &subscriptions, exchanges));
  EXPECT_EQ(subscriptions.size(), 128u);
}

// Each call uses its own stream pair and map. The handler must end the connection (Step::closed),
// and the client's first message must be the 1002 close, with no error reply before it.
asio::awaitable<void> expect_close_for(tree::DataStore store, std::string text) {
  auto pair = co_await connected_streams();
  if (!pair.server) co_return;
  Subscriptions subscriptions;
  auto keep = co_await handle_text_request(*pair.server, store, subscriptions, websocket::MessageBuffer(text));
  EXPECT_TRUE(keep.has_value() && *keep == Step::closed);
  EXPECT_EQ(co_await next_text(*pair.client), "close 1002 invalid request without a usable UUID");
}

TEST_F(RequestHandlingTest, RequestWithoutUsableUuidGetsOnlyTheClose) {
  // The three requests are text that is not JSON, a request with no uuid field, and a uuid one hex
  // digit short.
  for (std::string text : {std::string("not json"), std::string(R"({"type":"GetValue","body":{"path":"system"}})"),
                           request("GetValue", "system", "6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b1")}) {
    SCOPED_TRACE(text);
    // Each case gets its own io_context and store, so a stream closed by one case leaves nothing
    // behind for the next.
    asio::io_context local;
    auto local_store = tree::DataStore::create();
    run_test(local, expect_close_for(local_store, text));
  }
}

}  // namespace
}  // namespace tarnvale::server
