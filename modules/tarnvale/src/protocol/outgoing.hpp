// Every text the service sends: one builder per reply body and per pushed message, each
// returning one compact JSON text whose keys go out as "uuid", "topic", "type", then "body"
// or "error", and whose body keys go out in byte-wise order.
//
// A node's value is given as its compact value JSON, written once per published tree
// (DataTree::value_text) and shared by every reply and update that carries it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "protocol/codes.hpp"
#include "protocol/error_text.hpp"
#include "protocol/request.hpp"
#include "protocol/system_path.hpp"
#include "protocol/uuid.hpp"
#include "tree/data_node.hpp"

namespace tarnvale::protocol {

// GetValue: {"path":…,"value":…}.
std::string value_response(const ClientRequest& request, std::string_view value_json);
// GetSchema: {"path":…,"schema":…} with the node's schema JSON.
std::string schema_response(const ClientRequest& request, const tree::DataNode& node);
// SubscribeValue: {"path":…,"subscribed":true,"value":…}, the path's current value.
std::string subscribe_response(const ClientRequest& request, std::string_view value_json);
// UnsubscribeValue: {"path":…,"removed":…}; `removed` is false when the path was not held.
std::string unsubscribe_response(const ClientRequest& request, bool removed);
// The "error" reply with {"code","message"} to the request whose uuid text is `uuid`.
std::string error_response(std::string_view uuid, std::string_view code, std::string_view message);
std::string error_response(std::string_view uuid, FixedError error);
std::string error_response(std::string_view uuid, const PathError& error);

// The "error" reply to a refused request, made to be written where it is sent from: its
// size is known before it is written, and its message, which can quote the whole request,
// is written only by write(). The request text that the message quotes must outlive it. The
// bytes are those of error_response() with the message's text.
class ErrorReply {
 public:
  ErrorReply(std::string_view uuid, std::string_view code, const ErrorText& message);
  std::size_t size() const { return head_.size() + message_size_ + kTail.size(); }
  // Writes the reply to `out`, which has room for size() bytes exactly.
  void write(std::span<char> out) const;

 private:
  static constexpr std::string_view kTail = "}}";
  // All that goes before the message.
  std::string head_;
  const ErrorText& message_;
  std::size_t message_size_;
};

// A pushed update of the node under `path`, with a fresh identifier and the topic
// "DataUpdate-<path>", in two parts, so that the part which is the same for every update of
// one path from one tree is built once: the head, {"uuid":" and the fresh identifier, written
// anew for every message (kUpdateHeadSize bytes at `out`), and the tail, all that follows it.
inline constexpr std::size_t kUpdateHeadSize = 9 + kUuidTextSize;
void write_update_head(char* out);
// The tail of an update that carries the node's value.
std::string data_update_tail(const SystemPath& path, std::string_view value_json);
// The tail of an update that reports an error for `path` instead of a value.
std::string data_update_error_tail(const SystemPath& path, const PathError& error);

}  // namespace tarnvale::protocol
