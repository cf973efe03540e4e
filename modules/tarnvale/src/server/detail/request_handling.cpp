#include "server/detail/request_handling.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "protocol/codes.hpp"
#include "protocol/outgoing.hpp"
#include "protocol/request.hpp"
#include "server/detail/resolve.hpp"

namespace tarnvale::server {

namespace {

using protocol::ClientRequest;
using protocol::RequestKind;

// The reply to a request that reads the tree; the snapshot is released when this returns.
std::string answer_from_tree(const ClientRequest& request, const tree::DataStore& store,
                             Subscriptions& subscriptions) {
  const std::shared_ptr<const tree::DataTree> snapshot = store.snapshot_tree();
  if (!snapshot) return protocol::error_response(request.uuid, protocol::kDataNotReady);
  const tree::DataNode* node = resolve(snapshot->root(), request.path);
  if (node == nullptr) {
    return protocol::error_response(request.uuid, protocol::path_not_found(request.path.text()));
  }
  if (request.kind == RequestKind::get_schema) return protocol::schema_response(request, *node);
  if (request.kind == RequestKind::subscribe_value) {
    const std::string& key = request.path.text();
    if (!subscriptions.contains(key) && subscriptions.size() >= MAX_CONNECTION_SUBSCRIPTIONS) {
      return protocol::error_response(request.uuid, protocol::kSubscriptionLimit);
    }
    subscriptions.insert_or_assign(key, request.path);
    return protocol::subscribe_response(request, snapshot->value_text(*node));
  }
  // The value text is shared with every other reader of this tree, pushed updates too.
  return protocol::value_response(request, snapshot->value_text(*node));
}

// The reply to a decoded request.
std::string answer(const ClientRequest& request, const tree::DataStore& store, Subscriptions& subscriptions) {
  if (request.kind != RequestKind::unsubscribe_value) return answer_from_tree(request, store, subscriptions);
  // Answered from the subscriptions alone: works before the first sample and for paths
  // that are not in the tree.
  const bool removed = subscriptions.erase(request.path.text()) > 0;
  return protocol::unsubscribe_response(request, removed);
}

// What a message gets: a reply, the error reply to a refused request (which may quote the
// message, and so is written where it is sent from), or nothing when no reply can name it
// (it has no usable uuid).
struct Reply {
  std::optional<std::string> text;
  std::optional<protocol::ErrorReply> refusal;
};

Reply reply_to(const Result<ClientRequest, protocol::RequestDecodeError>& decoded, const tree::DataStore& store,
               Subscriptions& subscriptions) {
  if (decoded) return {answer(*decoded, store, subscriptions), std::nullopt};
  const auto& error = decoded.error();
  if (!error.uuid) return {};
  return {std::nullopt, protocol::ErrorReply(*error.uuid, error.code, error.message)};
}

}  // namespace

boost::asio::awaitable<StepResult> handle_text_request(websocket::Stream& stream, const tree::DataStore& store,
                                                     Subscriptions& subscriptions, websocket::MessageBuffer text) {
  const auto decoded = protocol::decode_request(text.view());
  auto reply = reply_to(decoded, store, subscriptions);
  if (reply.refusal) {
    // The budget is asked for the reply's size before it is built; refused, nothing is built
    // and the connection is over.
    auto room = stream.prepare_text(reply.refusal->size());
    if (!room) co_return unexpected(std::move(room).error());
    reply.refusal->write(*room);
    reply.refusal.reset();
    text = websocket::MessageBuffer();
    auto sent = co_await stream.send_prepared();
    if (!sent) co_return unexpected(std::move(sent).error());
    co_return Step::next;
  }
  text = websocket::MessageBuffer();
  if (!reply.text) {
    // No reply can name the request: close instead, and send nothing else.
    const auto& close = protocol::kCloseNoUsableUuid;
    auto closed = co_await stream.close(close.code, close.reason);
    if (!closed) co_return unexpected(std::move(closed).error());
    co_return Step::closed;
  }
  auto sent = co_await stream.send_text(std::move(*reply.text));
  if (!sent) co_return unexpected(std::move(sent).error());
  co_return Step::next;
}

}  // namespace tarnvale::server
