// One WebSocket connection over a TCP socket, the server's side: the protocol core driven by
// Asio. Input comes through one door: poll() takes the next event without waiting, idle() says
// what to do when there is none, and sleep_on() has a waker rung once there may be. Nothing is
// lost at any point of that, so a connection can wait for "a message or something else" and
// take whichever comes. Writes go straight to the socket, and only what it does not take at
// once waits for it, where it was written, counted against the connection's memory budget
// until the socket takes it. The client side is in websocket/client.hpp.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "platform/result.hpp"
#include "platform/waker.hpp"
#include "websocket/core/connection.hpp"
#include "websocket/core/error.hpp"
#include "websocket/core/event.hpp"
#include "websocket/core/output_buffer.hpp"

namespace tarnvale::websocket {

class ReadSide;

// A text message given as two consecutive parts, framed as one message without joining them.
struct TextParts {
  std::string_view first;
  std::string_view second;
};

// Move-only. Used by one operation at a time, on one thread, and not moved while an
// operation is in progress.
class Stream {
 public:
  // The server side of the opening handshake on an accepted socket. On failure nothing is
  // written and the socket is closed. The input that the connection holds unfinished, from
  // the request on, and its output until the socket has taken it count against `budget`, if
  // any: when another connection's growth ends it, its output is let go at once, its socket is
  // shut down and it fails with the budget's refusal. `request_read`, if given, is called once
  // the request has been read whole and is a valid upgrade, before the response goes out.
  static boost::asio::awaitable<Result<Stream, Error>> accept(boost::asio::ip::tcp::socket socket,
                                                              std::shared_ptr<MemoryBudget> budget = nullptr,
                                                              std::function<void()> request_read = nullptr);

  Stream(Stream&&) = default;
  Stream& operator=(Stream&& other) noexcept;
  ~Stream();

  // The next event without waiting: decodes from the bytes already received and, when they
  // hold nothing complete, takes what the readiness watch read or, while the socket may hold
  // more (at first, or while the last read filled its space, or when idle() said so), makes
  // one non-blocking read of at most 128 KiB. None when nothing complete is available. Each
  // call decodes at most one event, so one busy peer cannot hold the thread. The peer closing
  // TCP without a close frame, or a failed read, comes back as an error once the events
  // before it have been taken.
  Result<std::optional<Event>, Error> poll();

  // What the owner does after a poll() that yielded nothing.
  enum class Idle {
    // Give the other tasks their turn, then poll() again: part of a large message came in
    // and more waits in the socket, or an event was just taken and the peer, if it waits for
    // an answer, usually has its next message there by then.
    yield,
    // Sleep on a waker (sleep_on()) until poll() may make progress.
    sleep,
  };
  [[nodiscard]] Idle idle();

  // While it lives, the stream's readiness watch rings its waker; its end stops that, and
  // only that. It must not outlive its stream.
  class [[nodiscard]] Watching {
   public:
    Watching(const Watching&) = delete;
    Watching& operator=(const Watching&) = delete;
    ~Watching();

   private:
    friend class Stream;
    explicit Watching(ReadSide& read) : read_(read) {}
    ReadSide& read_;
  };
  // Once idle() has said sleep, and before anything else runs: rings `waker` when the socket
  // has input, its end or an error. The watch reads a few bytes, which poll() takes, and stays
  // armed until then, across sleeps and anything else the owner does; asking again only
  // replaces the waker. It touches nothing of a stream that is gone by the time it ends.
  Watching sleep_on(platform::Waker& waker);

  // One text message as one final frame (unmasked from a server, masked in place from a client);
  // queued control frames go first, in the same gather write, and the payload is not copied:
  // what the socket does not take at once stays in it, and counts against the budget.
  // Completes once everything is written to the socket.
  boost::asio::awaitable<Result<void, Error>> send_text(std::string text);
  // Room for a text message of `size` bytes, for the caller to write in place and then send
  // with send_prepared(), before anything else is sent: the message is written once, where
  // it is sent from. Server role only. The budget is asked for `size` first: past it, when
  // this connection holds the most, nothing is made, the socket is shut down, the connection
  // fails and the budget's refusal comes back. Refused without a change, like a send, once a
  // close has been sent or received.
  Result<std::span<char>, Error> prepare_text(std::size_t size);
  boost::asio::awaitable<Result<void, Error>> send_prepared();
  // Whether a write went out whole, or left output for drain().
  enum class Written { all, partly };
  // Several text messages as final frames, after the queued control frames, in one gathered
  // write (more only past the system's limit of parts per write), without waiting: what the
  // socket does not take at once is copied, once the budget allows it, and left for drain().
  // Server role only, as a client would have to mask the parts in place. Not a coroutine, so
  // that the usual write, which the socket takes whole, costs no coroutine frame.
  Result<Written, Error> write_texts(std::span<const TextParts> texts);
  // Waits until the socket has taken what a write left (Written::partly).
  boost::asio::awaitable<Result<void, Error>> drain();
  // Writes the queued control frames: the pong for a ping, the answer to a peer's close.
  boost::asio::awaitable<Result<void, Error>> flush();
  // Queues one close frame with `code` and `reason` (at most 123 bytes) at the call, then
  // writes and flushes it; afterwards no message can be sent. It does not wait for the
  // peer's answer. Once a close has been received, only its queued answer is flushed.
  boost::asio::awaitable<Result<void, Error>> close(std::uint16_t code, std::string_view reason);

  boost::asio::ip::tcp::socket& socket() { return socket_; }
  // Gives up the socket once the stream is done with, so that it can be closed on its own
  // terms; what is left of the stream reads and writes nothing more, and holds no output. A
  // readiness watch ends.
  boost::asio::ip::tcp::socket release_socket() &&;
  // The protocol state, for inspection.
  const Connection& connection() const { return connection_; }

 private:
  // The client side (websocket/client.cpp) builds on the private parts.
  friend struct ClientSide;

  // What the socket has not taken yet: a few bytes copied in front (control frames, a frame
  // header), then the payload where it was written.
  struct Output {
    std::string front;
    OutputBuffer payload;
    bool empty() const { return front.empty() && payload.empty(); }
    std::size_t held() const { return front.size() + payload.held(); }
  };

  // Where the last part of a write lies: nowhere of its own (control frames, an update pass),
  // in a string the write was given, or in the output buffer (a prepared message).
  enum class Payload { none, string, prepared };

  Stream(boost::asio::ip::tcp::socket socket, Connection connection);

  boost::asio::awaitable<Result<void, Error>> send_message(Opcode opcode, std::string payload);
  boost::asio::awaitable<Result<void, Error>> write_control();
  // Writes `parts`, which begin with the queued control frames, as far as the socket takes
  // them now, and leaves the rest to the returned operation, which marks the control frames
  // written once all is. `payload`, when given, holds the bytes of the last part; otherwise
  // the last part may be the prepared message in the output buffer.
  boost::asio::awaitable<Result<void, Error>> write_parts(std::span<iovec> parts, Payload where,
                                                          std::string* payload = nullptr);
  // The same without waiting: what is left goes to the output, for finish_write() or drain().
  Result<Written, Error> write_parts_now(std::span<iovec> parts, Payload where, std::string* payload = nullptr);
  // Keeps `left`, what the socket did not take of such parts, for the rest of the write: the
  // payload's bytes where they are, the few before them copied; all of them copied when the
  // parts have no payload of their own (an update pass), the budget asked first.
  Result<Written, Error> keep_unsent(std::span<const iovec> left, Payload where, std::string* payload = nullptr);
  // Writes what the output holds as far as the socket takes it now.
  Result<void, Error> write_output();
  // Charges the output held at `bytes`; past the budget, when this connection holds the most,
  // ends it: the output is let go, the socket shut down, the connection failed, and false
  // comes back.
  bool charge_output(std::size_t bytes);
  // Lets go of all output.
  void end_output();
  // Waits for the socket to take what `written`, the first attempt, left in the output.
  boost::asio::awaitable<Result<void, Error>> finish_write(Result<Written, Error> written);
  // A write failed: the output goes, and the connection with it; the budget's refusal where
  // the budget ended it.
  Error write_failed(Error error);
  boost::asio::awaitable<Result<void, Error>> flush_after(Result<void, Error> queued);

  boost::asio::ip::tcp::socket socket_;
  Connection connection_;
  // The read side, on the heap: shared with the armed watch, which may end after the stream
  // is gone.
  std::shared_ptr<ReadSide> read_;
  // What the socket has not taken yet; on the heap, where the budget's end of the connection
  // finds it to let it go.
  std::unique_ptr<Output> output_;
  // The frame header of the message that prepare_text() made room for.
  EncodedHeader prepared_header_;
};

}  // namespace tarnvale::websocket
