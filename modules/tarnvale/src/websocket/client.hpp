// The client side of a WebSocket stream, and waiting for a stream's next event through its read
// door: for the tests and the load generator, as the service itself only accepts and never
// waits on one stream alone.
#pragma once

#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/result.hpp"
#include "websocket/core/error.hpp"
#include "websocket/core/event.hpp"
#include "websocket/stream.hpp"

namespace tarnvale::websocket {

// Sends a GET upgrade for `target` (taken at the call) and checks the 101 answer. Frames from
// a client are masked; its writes end with a turn through the runtime.
boost::asio::awaitable<Result<Stream, Error>> connect(boost::asio::ip::tcp::socket socket, std::string_view target);

// After a poll() that yielded nothing: waits until poll() may make progress, as idle() says,
// after the other tasks had their turn or once the readiness watch rings. It takes nothing,
// so abandoning it at any point (as inside awaitable operators) loses nothing.
boost::asio::awaitable<void> wait_for_input(Stream& stream);
// poll() and wait_for_input() until an event or an error.
boost::asio::awaitable<Result<Event, Error>> next(Stream& stream);

boost::asio::awaitable<Result<void, Error>> send_binary(Stream& stream, std::string payload);
// Queues a ping (payload at most 125 bytes, taken at the call) and flushes it.
boost::asio::awaitable<Result<void, Error>> send_ping(Stream& stream, std::string_view payload);

}  // namespace tarnvale::websocket
