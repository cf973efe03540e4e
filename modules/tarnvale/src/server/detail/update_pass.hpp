// The update pass after a tick: one pushed message per subscribed path, in path order.
#pragma once

#include "platform/result.hpp"
#include "server/detail/subscriptions.hpp"
#include "tree/data_store.hpp"
#include "websocket/stream.hpp"

namespace tarnvale::server {

// Nothing for an empty map; otherwise one snapshot, then per path a data update, or an
// update error for a path that is not in the tree, all in one gathered write, without
// waiting: what the socket does not take at once is for the stream's drain(). A failed write
// ends the pass with its error.
Result<websocket::Stream::Written, websocket::Error> publish_updates(websocket::Stream& stream,
                                                                     const tree::DataStore& store,
                                                                     const Subscriptions& subscriptions);

}  // namespace tarnvale::server
