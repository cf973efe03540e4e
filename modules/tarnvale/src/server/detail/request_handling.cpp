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

// The reply to a request answered from the node under its path in the current tree, made by
// `make_reply` from the tree and the node; the snapshot is released when this returns.
template <typename MakeReply>
std::string from_node(const ClientRequest& request, const tree::DataStore& store, MakeReply make_reply) {
  const std::shared_ptr<const tree::DataTree> snapshot = store.snapshot_tree();
  if (!snapshot) return protocol::error_response(request.uuid, protocol::kDataNotReady);
  const tree::DataNode* node = resolve(snapshot->root(), request.path);
  if (node == nullptr) return protocol::error_response(request.uuid, protocol::path_not_found(request.path.text()));
  return make_reply(*snapshot, *node);
}

std::string get_schema(const ClientRequest& request, const tree::DataStore& store, Subscriptions&) {
  return from_node(request, store, [&](const tree::DataTree&, const tree::DataNode& node) {
    return protocol::schema_response(request, node);
  });
}

std::string get_value(const ClientRequest& request, const tree::DataStore& store, Subscriptions&) {
  return from_node(request, store, [&](const tree::DataTree& snapshot, const tree::DataNode& node) {
    // The value text is shared with every other reader of this tree, pushed updates too.
    return protocol::value_response(request, snapshot.value_text(node));
  });
}

std::string subscribe_value(const ClientRequest& request, const tree::DataStore& store, Subscriptions& subscriptions) {
  return from_node(request, store, [&](const tree::DataTree& snapshot, const tree::DataNode& node) {
    const std::string& key = request.path.text();
    if (!subscriptions.contains(key) && subscriptions.size() >= MAX_CONNECTION_SUBSCRIPTIONS) {
      return protocol::error_response(request.uuid, protocol::kSubscriptionLimit);
    }
    subscriptions.insert_or_assign(key, request.path);
    return protocol::subscribe_response(request, snapshot.value_text(node));
  });
}

// Answered from the subscriptions alone: works before the first sample and for paths that
// are not in the tree.
std::string unsubscribe_value(const ClientRequest& request, const tree::DataStore&, Subscriptions& subscriptions) {
  const bool removed = subscriptions.erase(request.path.text()) > 0;
  return protocol::unsubscribe_response(request, removed);
}

// How each kind of request is answered, in the order of protocol::kRequestKinds.
struct Handler {
  RequestKind kind;
  std::string (*answer)(const ClientRequest&, const tree::DataStore&, Subscriptions&);
};

constexpr Handler kHandlers[] = {
    {RequestKind::get_schema, get_schema},
    {RequestKind::get_value, get_value},
    {RequestKind::subscribe_value, subscribe_value},
    {RequestKind::unsubscribe_value, unsubscribe_value},
};
static_assert(protocol::in_kind_order(kHandlers));

// The reply to a decoded request.
std::string answer(const ClientRequest& request, const tree::DataStore& store, Subscriptions& subscriptions) {
  return kHandlers[protocol::kind_index(request.kind)].answer(request, store, subscriptions);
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
