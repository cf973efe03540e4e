// The connections still in their opening handshake, oldest first. When accepting runs out of
// descriptors, the accept loop ends the ones that have waited longest to make room for new
// connections: a client that opens connections and never finishes their handshakes cannot
// lock the others out. Open WebSocket connections are never ended for this, as the protocol
// lets them sit idle, and nor is a handshake younger than kGrace.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/intrusive/list.hpp>

#include "websocket/core/error.hpp"

namespace tarnvale::server {

class OpeningHandshakes;

// One connection's place in the list from its start until its client's request has been
// read whole. Neither copied nor moved: it lives in the connection's task.
class PendingHandshake {
 public:
  using Clock = std::chrono::steady_clock;

  // Joins the back of `list` for the connection on descriptor `fd`, which must stay open
  // while it is in the list: a connection closes it only as its handshake fails, and leaves
  // the list in the same turn, before anything else runs.
  PendingHandshake(OpeningHandshakes& list, int fd);
  // Leaves the list. When the list ended it, its connection has closed its descriptor by
  // now, and the list learns that the descriptor is free.
  ~PendingHandshake();
  PendingHandshake(const PendingHandshake&) = delete;
  PendingHandshake& operator=(const PendingHandshake&) = delete;

  // The request has been read whole: from now on the connection is never ended for a
  // descriptor.
  void request_read() { hook_.unlink(); }
  // Whether the list ended it: its socket is shut down, and its handshake fails.
  bool ended() const { return ended_; }
  // The failure of a handshake that was ended: "WebSocket protocol error: Handshake not
  // finished: its descriptor was needed for a new connection".
  static websocket::Error ended_error();

 private:
  friend class OpeningHandshakes;

  OpeningHandshakes& list_;
  int fd_;
  Clock::time_point started_;
  bool ended_ = false;
  boost::intrusive::list_member_hook<boost::intrusive::link_mode<boost::intrusive::auto_unlink>> hook_;
};

class OpeningHandshakes {
 public:
  using Clock = PendingHandshake::Clock;
  // A handshake this young is never ended: a client gets that long to send its request.
  static constexpr std::chrono::seconds kGrace{1};

  explicit OpeningHandshakes(const boost::asio::any_io_executor& executor) : released_(executor) {}
  OpeningHandshakes(const OpeningHandshakes&) = delete;
  OpeningHandshakes& operator=(const OpeningHandshakes&) = delete;

  // Whether a handshake has waited kGrace by `now`.
  bool endable(Clock::time_point now) const { return !list_.empty() && now - list_.front().started_ >= kGrace; }
  // Ends the handshake that has waited longest, if it is endable(): it leaves the list and its
  // socket is shut down, so that its read ends at once and its connection fails and closes
  // its descriptor. False when there is none to end.
  bool end_oldest(Clock::time_point now);
  // When the oldest handshake will have waited kGrace; none when there is none.
  std::optional<Clock::time_point> oldest_endable_at() const;
  // Completes once the connections of every ended handshake have closed their descriptors,
  // or after `most`, whichever comes first.
  boost::asio::awaitable<void> released(std::chrono::milliseconds most);

 private:
  friend class PendingHandshake;
  using List = boost::intrusive::list<
      PendingHandshake,
      boost::intrusive::member_hook<PendingHandshake, decltype(PendingHandshake::hook_), &PendingHandshake::hook_>,
      boost::intrusive::constant_time_size<false>>;

  void descriptor_released();

  List list_;
  // Ended handshakes whose connections still hold their descriptors.
  std::size_t releasing_ = 0;
  // Waited on by released(); cancelled to end that wait.
  boost::asio::steady_timer released_;
};

}  // namespace tarnvale::server
