/*
 * Checks that each outgoing message builder produces exactly the expected JSON text. Replies take
 * their identifier from the request, and that text appears verbatim as both "uuid" and "topic".
 * Pushed updates are put together from two parts: write_update_head writes a head with a fresh
 * identifier into a buffer of kUpdateHeadSize bytes, and a tail for the path, value or error is
 * appended after it. Because the fresh identifier is random, with_fixed_identifier first checks
 * its form and then swaps in kPushedUuid, so the whole text can be compared exactly. A second test
 * checks that the identifiers drawn for pushed messages do not repeat.
 */
#include "protocol/outgoing.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "protocol/uuid.hpp"

namespace tarnvale::protocol {
namespace {

using tree::DataNode;

// Request identifier that the reply cases expect to see echoed as both uuid and topic.
constexpr std::string_view kUuid = "6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12";
constexpr std::string_view kPushedUuid = "d3b07384-9a1e-4f6c-8e2d-5b7a1c0e9f34";

// Dereferences the parse result without checking it, so every text passed here must be a valid
// path.
SystemPath path(std::string_view text) { return *SystemPath::parse(text); }

// Fields go in the order uuid, path, kind; the uuid string is copied into the request.
ClientRequest request(std::string_view uuid, RequestKind kind, std::string_view path_text) {
  return ClientRequest{std::string(uuid), path(path_text), kind};
}

// Only its "swap" child is used below, and that child yields a schema holding a single uint64 leaf
// in bytes.
DataNode memory() {
  DataNode node = DataNode::branch();
  node.insert("used", DataNode::leaf(std::uint64_t{100}, tree::kUnitBytes));
  node.insert("usage_percent", DataNode::leaf(100.0, tree::kUnitPercent));
  node.insert("free", DataNode::leaf(std::uint64_t{7}, tree::kUnitBytes));
  DataNode swap = DataNode::branch();
  swap.insert("used", DataNode::leaf(std::uint64_t{0}, tree::kUnitBytes));
  node.insert("swap", std::move(swap));
  return node;
}

// A whole pushed message: a fresh head, then `tail`.
std::string pushed(std::string_view tail) {
  // The head is written in place, so it must fill exactly kUpdateHeadSize bytes; any byte it left
  // unwritten would stay NUL in the message.
  std::string out(kUpdateHeadSize, '\0');
  write_update_head(out.data());
  // The tail follows the head directly, with nothing added between them.
  return out.append(tail);
}

// A pushed message with its fresh identifier replaced by kPushedUuid, once checked for form.
std::string with_fixed_identifier(std::string text) {
  // This prefix is 9 characters long, which is why the uniqueness test below reads the identifier
  // at offset 9.
  constexpr std::string_view kHead = R"({"uuid":")";
  EXPECT_TRUE(text.starts_with(kHead)) << text;
  // The identifier is the kUuidTextSize characters right after the prefix.
  const std::string identifier = text.substr(kHead.size(), kUuidTextSize);
  // Index 14 is the first digit of the third group in the 8-4-4-4-12 form, which is the version
  // digit; '4' marks a random identifier.
  EXPECT_EQ(identifier[14], '4') << identifier;
  // A closing quote right after the identifier shows it is exactly kUuidTextSize characters long.
  EXPECT_EQ(text.substr(kHead.size() + kUuidTextSize, 1), "\"") << text;
  return text.replace(kHead.size(), kUuidTextSize, kPushedUuid);
}

// Value texts are passed already rendered and are placed verbatim, so "42.17" becomes 42.17 and
// "{}" stays an empty object. Pushed topics are "DataUpdate-" followed by the path, and refusals
// carry an "error" member in place of "body".
TEST(OutgoingMessagesTest, TextsAreExactlyTheWireFormat) {
  // A braced upper-case identifier and, below, a URN form show that the reply keeps the request's
  // text exactly as given rather than rewriting it.
  const std::string braced = "{6F1C2A9E-3B7D-4E21-9C55-0A8D7E3F4B12}";
  const std::string urn = "urn:uuid:6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12";
  struct Case {
    std::string_view name;
    std::string got;
    std::string want;
  } cases[] = {
      {"GetValue reply",
       value_response(request(kUuid, RequestKind::get_value, "system.memory.usage_percent"), "42.17"),
       R"({"uuid":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","topic":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","type":"GetValueResponse","body":{"path":"system.memory.usage_percent","value":42.17}})"},
      {"error reply",
       error_response(kUuid, "unsupported_message_type", "unsupported message type 'GetValues'"),
       R"({"uuid":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","topic":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","type":"error","error":{"code":"unsupported_message_type","message":"unsupported message type 'GetValues'"}})"},
      {"data update", with_fixed_identifier(pushed(data_update_tail(path("system.cpu.all"), "12.5"))),
       R"({"uuid":"d3b07384-9a1e-4f6c-8e2d-5b7a1c0e9f34","topic":"DataUpdate-system.cpu.all","type":"DataUpdate","body":{"path":"system.cpu.all","value":12.5}})"},
      {"data update error",
       with_fixed_identifier(pushed(data_update_error_tail(path("system.disks.sda1"), path_not_found("system.disks.sda1")))),
       R"({"uuid":"d3b07384-9a1e-4f6c-8e2d-5b7a1c0e9f34","topic":"DataUpdate-system.disks.sda1","type":"DataUpdate","error":{"code":"path_not_found","message":"path 'system.disks.sda1' does not exist"}})"},
      {"branch update",
       with_fixed_identifier(
           pushed(data_update_tail(path("system.memory"), R"({"free":7,"swap":{"used":0},"usage_percent":100.0,"used":100})"))),
       R"({"uuid":"d3b07384-9a1e-4f6c-8e2d-5b7a1c0e9f34","topic":"DataUpdate-system.memory","type":"DataUpdate","body":{"path":"system.memory","value":{"free":7,"swap":{"used":0},"usage_percent":100.0,"used":100}}})"},
      {"empty branch", with_fixed_identifier(pushed(data_update_tail(path("system.disks"), "{}"))),
       R"({"uuid":"d3b07384-9a1e-4f6c-8e2d-5b7a1c0e9f34","topic":"DataUpdate-system.disks","type":"DataUpdate","body":{"path":"system.disks","value":{}}})"},
      {"GetValue reply of a branch",
       value_response(request(kUuid, RequestKind::get_value, "system.memory"),
                      R"({"free":7,"swap":{"used":0},"usage_percent":100.0,"used":100})"),
       R"({"uuid":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","topic":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","type":"GetValueResponse","body":{"path":"system.memory","value":{"free":7,"swap":{"used":0},"usage_percent":100.0,"used":100}}})"},
      {"GetSchema reply",
       schema_response(request(braced, RequestKind::get_schema, "system.memory.swap"), memory().children().at("swap")),
       R"({"uuid":"{6F1C2A9E-3B7D-4E21-9C55-0A8D7E3F4B12}","topic":"{6F1C2A9E-3B7D-4E21-9C55-0A8D7E3F4B12}","type":"GetSchemaResponse","body":{"path":"system.memory.swap","schema":{"children":{"used":{"kind":"value","unit":"bytes","valueType":"uint64"}},"kind":"branch"}}})"},
      {"SubscribeValue reply", subscribe_response(request(urn, RequestKind::subscribe_value, "system.cpu.all"), "12.5"),
       R"({"uuid":"urn:uuid:6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","topic":"urn:uuid:6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","type":"SubscribeValueResponse","body":{"path":"system.cpu.all","subscribed":true,"value":12.5}})"},
      {"UnsubscribeValue reply",
       unsubscribe_response(request(kUuid, RequestKind::unsubscribe_value, "system.cpu.all"), false),
       R"({"uuid":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","topic":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","type":"UnsubscribeValueResponse","body":{"path":"system.cpu.all","removed":false}})"},
      {"UnsubscribeValue reply of a held path",
       unsubscribe_response(request(kUuid, RequestKind::unsubscribe_value, "system"), true),
       R"({"uuid":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","topic":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","type":"UnsubscribeValueResponse","body":{"path":"system","removed":true}})"},
      {"escaped error texts", error_response("a\"b", "x\\y", "unsupported message type 'Get\"Value\t\x01'"),
       R"({"uuid":"a\"b","topic":"a\"b","type":"error","error":{"code":"x\\y","message":"unsupported message type 'Get\"Value\t\u0001'"}})"},
  };
  for (const auto& c : cases) {
    // Names the failing case, since every case shares a single EXPECT_EQ.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.got, c.want);
  }
}

// 100 rounds of two pushed kinds make 200 draws. The set drops duplicates, so a size of 200 means
// no identifier repeated, whether within a kind or across the two.
TEST(OutgoingMessagesTest, EveryPushedMessageDrawsItsOwnIdentifier) {
  const SystemPath cpu = path("system.cpu.all");
  std::set<std::string> identifiers;
  for (int i = 0; i < 100; ++i) {
    // Offset 9 skips the {"uuid":" prefix, leaving just the identifier.
    identifiers.insert(pushed(data_update_tail(cpu, "1.0")).substr(9, kUuidTextSize));
    identifiers.insert(pushed(data_update_error_tail(cpu, path_not_found(cpu.text()))).substr(9, kUuidTextSize));
  }
  EXPECT_EQ(identifiers.size(), 200u);
}

}  // namespace
}  // namespace tarnvale::protocol
