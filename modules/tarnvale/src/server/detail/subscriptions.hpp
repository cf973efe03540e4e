// A connection's subscriptions: path text exactly as subscribed -> its parsed path, in
// byte-wise order of the texts, at most 128 entries. Kept in one sorted array: the update
// pass walks every connection's entries once a tick, and an array is one sweep through
// memory where a tree of nodes is a cache miss per entry.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include <boost/container/flat_map.hpp>

#include "protocol/system_path.hpp"

namespace tarnvale::server {

inline constexpr std::size_t MAX_CONNECTION_SUBSCRIPTIONS = 128;

using Subscriptions = boost::container::flat_map<std::string, protocol::SystemPath, std::less<>>;

}  // namespace tarnvale::server
