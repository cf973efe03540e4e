#include "websocket/stream.hpp"

#include <limits.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "websocket/core/accept_key.hpp"
#include "websocket/core/client_handshake.hpp"
#include "websocket/core/server_handshake.hpp"

namespace tarnvale::websocket {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

Error io_error(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return Error::io(ec.value());
  return Error::io(ec.message());
}

asio::const_buffer buffer_of(std::string_view bytes) { return asio::buffer(bytes.data(), bytes.size()); }

iovec part_of(std::string_view bytes) { return {const_cast<char*>(bytes.data()), bytes.size()}; }
iovec part_of(const EncodedHeader& header) { return part_of(header.view()); }

// Writes `parts` as far as the socket takes them without waiting, IOV_MAX parts per call,
// and drops what went out from the front of `parts`: what is left the socket did not take.
boost::system::error_code write_now(int fd, std::span<iovec>& parts) {
  for (;;) {
    while (!parts.empty() && parts.front().iov_len == 0) parts = parts.subspan(1);
    if (parts.empty()) return {};
    msghdr message{};
    message.msg_iov = parts.data();
    message.msg_iovlen = std::min<std::size_t>(parts.size(), IOV_MAX);
    std::size_t offered = 0;
    for (std::size_t i = 0; i < message.msg_iovlen; ++i) offered += parts[i].iov_len;
    const ssize_t sent = ::sendmsg(fd, &message, MSG_NOSIGNAL);
    if (sent < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return {};
      return {errno, boost::system::system_category()};
    }
    auto left = static_cast<std::size_t>(sent);
    while (!parts.empty() && parts.front().iov_len <= left) {
      left -= parts.front().iov_len;
      parts = parts.subspan(1);
    }
    if (left != 0) {
      parts.front().iov_base = static_cast<char*>(parts.front().iov_base) + left;
      parts.front().iov_len -= left;
    }
    if (static_cast<std::size_t>(sent) < offered) return {};  // the socket is full
  }
}

// A refusal before anything was written: nothing changes on the connection.
asio::awaitable<Result<void, Error>> refused(Error error) { co_return unexpected(std::move(error)); }

// The parts and frame headers of one gathered write, shared by the thread's streams: they are
// used up before the write that takes them returns.
struct GatherSpace {
  std::vector<EncodedHeader> headers;
  std::vector<iovec> parts;
};

GatherSpace& gather_space() {
  thread_local GatherSpace space;
  return space;
}

std::string host_of(const tcp::socket& socket) {
  boost::system::error_code ec;
  const auto peer = socket.remote_endpoint(ec);
  if (ec) return "localhost";
  const std::string address = peer.address().to_string();
  const std::string port = std::to_string(peer.port());
  return peer.address().is_v6() ? "[" + address + "]:" + port : address + ":" + port;
}

// Reads the peer's handshake head in reads of at most 4096 bytes until `handshake` yields what
// follows it: the response to write, or the bytes behind the response.
template <class Handshake>
asio::awaitable<Result<std::string, Error>> read_handshake(tcp::socket& socket, Handshake& handshake) {
  for (;;) {
    const auto space = handshake.read_space();
    auto [ec, n] = co_await socket.async_read_some(asio::buffer(space.data(), space.size()), kTuple);
    if (ec == asio::error::eof) co_return unexpected(handshake.end_of_input());
    if (ec) co_return unexpected(io_error(ec));
    auto done = handshake.commit(n);
    if (!done) co_return unexpected(std::move(done).error());
    if (*done) co_return std::move(**done);
  }
}

}  // namespace

// What a readiness watch shares with its stream, whose end leaves it to the watch. The watch
// is a read of a few bytes rather than a bare wait, which would cost an epoll_ctl each time:
// a request as small as most are comes in whole with it.
struct Stream::ReadWatch {
  platform::Waker* waker = nullptr;
  bool armed = false;
  // The read has ended: what it brought, or the end of input or the error that ended it, is
  // for poll() to take.
  bool ended = false;
  boost::system::error_code ec;
  std::size_t size = 0;
  std::array<unsigned char, 256> bytes;
};

Stream::Stream(tcp::socket socket, Connection connection)
    : socket_(std::move(socket)), connection_(std::move(connection)), output_(std::make_unique<Output>()) {
  // A direct read or write on socket() reports "would block" instead of stalling the thread.
  boost::system::error_code ec;
  socket_.non_blocking(true, ec);
  // When another connection's growth ends this one for the budget, its output goes at once
  // and the socket is shut down: whatever the connection waits for ends, and it reports the
  // budget's refusal.
  connection_.account().on_ended([fd = socket_.native_handle(), output = output_.get()] {
    output->front = std::string();
    output->payload.clear();
    ::shutdown(fd, SHUT_RDWR);
  });
}

asio::awaitable<Result<Stream, Error>> Stream::accept(tcp::socket socket, std::shared_ptr<MemoryBudget> budget,
                                                      std::function<void()> request_read) {
  // When another connection's growth ends the handshake for the budget, the socket is shut
  // down: the read ends at once, and it reports the budget's refusal.
  // On the heap, so that the coroutine frame stays small.
  auto handshake = std::make_unique<ServerHandshake>(budget);
  handshake->account().on_ended([fd = socket.native_handle()] { ::shutdown(fd, SHUT_RDWR); });
  auto response = co_await read_handshake(socket, *handshake);
  if (!response) co_return unexpected(std::move(response).error());
  if (request_read) request_read();
  // The request is read: what it held goes back before the response is written.
  handshake.reset();
  auto [ec, written] = co_await asio::async_write(socket, buffer_of(*response), kTuple);
  if (ec) co_return unexpected(io_error(ec));
  co_return Stream(std::move(socket), Connection(Role::server, 0, std::move(budget)));
}

asio::awaitable<Result<Stream, Error>> Stream::connect(tcp::socket socket, std::string_view target) {
  std::random_device random;
  std::array<unsigned char, 16> nonce;
  for (auto& byte : nonce) byte = static_cast<unsigned char>(random());
  auto handshake = std::make_unique<ClientHandshake>(host_of(socket), target, base64_encode(nonce));
  return connect_with(std::move(socket), std::move(handshake));
}

asio::awaitable<Result<Stream, Error>> Stream::connect_with(tcp::socket socket,
                                                            std::unique_ptr<ClientHandshake> handshake) {
  auto [ec, written] = co_await asio::async_write(socket, buffer_of(handshake->request()), kTuple);
  if (ec) co_return unexpected(io_error(ec));
  auto leftover = co_await read_handshake(socket, *handshake);
  if (!leftover) co_return unexpected(std::move(leftover).error());
  std::random_device random;
  Connection connection(Role::client, (std::uint64_t{random()} << 32) | random());
  connection.feed(*leftover);
  co_return Stream(std::move(socket), std::move(connection));
}

Result<std::optional<Event>, Error> Stream::poll() {
  auto event = connection_.next_event();
  if (!event || *event) return event;
  if (watch_ && watch_->ended) {
    take_watched();
    if (!read_error_) return connection_.next_event();
  } else if (!read_error_ && readable_ && connection_.needs_input()) {
    const auto space = connection_.input_space();
    boost::system::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(space.data(), space.size()), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      readable_ = false;
      return event;
    }
    take_read(ec, n, space.size());
    if (!read_error_) return connection_.next_event();
  }
  if (!read_error_) return event;
  connection_.mark_failed();
  return unexpected(*std::exchange(read_error_, std::nullopt));
}

void Stream::take_watched() {
  watch_->ended = false;
  if (!watch_->ec) {
    const auto space = connection_.input_space();
    std::memcpy(space.data(), watch_->bytes.data(), watch_->size);
  }
  take_read(watch_->ec, watch_->size, watch_->bytes.size());
}

Stream::~Stream() { forget_waker(); }

Stream& Stream::operator=(Stream&& other) noexcept {
  forget_waker();
  socket_ = std::move(other.socket_);
  connection_ = std::move(other.connection_);
  read_error_ = std::move(other.read_error_);
  readable_ = other.readable_;
  watch_ = std::move(other.watch_);
  output_ = std::move(other.output_);
  prepared_header_ = other.prepared_header_;
  return *this;
}

void Stream::forget_waker() {
  // A wait that has ended but whose handler has not run yet must not ring the waker.
  if (watch_) watch_->waker = nullptr;
}

void Stream::expect_input() {
  if (!watch_ || !watch_->armed) readable_ = true;
}

bool Stream::readable() const { return readable_ && !read_error_ && connection_.needs_input(); }

void Stream::wake_when_readable(platform::Waker& waker) {
  if (!watch_) watch_ = std::make_shared<ReadWatch>();
  watch_->waker = &waker;
  if (watch_->armed || watch_->ended) return;
  watch_->armed = true;
  // The reactor tries the read at once, so input that came before the watch is not missed.
  socket_.async_read_some(asio::buffer(watch_->bytes),
                          [watch = watch_](const boost::system::error_code& ec, std::size_t n) {
                            watch->armed = false;
                            if (ec == asio::error::operation_aborted) return;  // the socket is closed or given up
                            watch->ended = true;
                            watch->ec = ec;
                            watch->size = n;
                            if (watch->waker) watch->waker->wake();
                          });
}

asio::awaitable<void> Stream::wait_readable() {
  if (!connection_.needs_input() || read_error_) co_return;
  // A peek tells whether input is there already: its readiness may have been reported
  // while nobody waited.
  char byte;
  const ssize_t peeked = ::recv(socket_.native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (peeked < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
    auto [ec] = co_await socket_.async_wait(tcp::socket::wait_read, kTuple);
    if (ec == asio::error::operation_aborted) co_return;  // abandoned: nothing changes
  }
  readable_ = true;
}

void Stream::take_read(const boost::system::error_code& ec, std::size_t n, std::size_t space) {
  if (ec == asio::error::eof) {
    connection_.end_of_input();
  } else if (ec) {
    read_error_ = io_error(ec);
  } else {
    connection_.commit_input(n);
    // A read that leaves room took all the socket held.
    readable_ = n == space;
  }
}

tcp::socket Stream::release_socket() && {
  end_output();
  if (watch_) {
    forget_waker();
    boost::system::error_code ec;
    socket_.cancel(ec);
  }
  return std::move(socket_);
}

asio::awaitable<Result<Event, Error>> Stream::next() {
  for (;;) {
    auto event = poll();
    if (!event) co_return unexpected(std::move(event).error());
    if (*event) co_return std::move(**event);
    co_await wait_readable();
  }
}

asio::awaitable<Result<void, Error>> Stream::send_text(std::string text) {
  return send_message(Opcode::text, std::move(text));
}

asio::awaitable<Result<void, Error>> Stream::send_binary(std::string payload) {
  return send_message(Opcode::binary, std::move(payload));
}

asio::awaitable<Result<void, Error>> Stream::send_ping(std::string_view payload) {
  return flush_after(connection_.queue_ping(payload));
}

asio::awaitable<Result<void, Error>> Stream::close(std::uint16_t code, std::string_view reason) {
  return flush_after(connection_.queue_close(code, reason));
}

asio::awaitable<Result<void, Error>> Stream::flush_after(Result<void, Error> queued) {
  if (!queued) return refused(std::move(queued).error());
  return write_control();
}

asio::awaitable<Result<void, Error>> Stream::flush() {
  if (connection_.state() == ConnectionState::failed) return refused(Error::already_closed());
  return write_control();
}

asio::awaitable<Result<void, Error>> Stream::write_control() {
  const auto control = connection_.queued_control();
  std::array<iovec, 3> parts = {part_of(control[0]), part_of(control[1]), part_of(control[2])};
  return write_parts(parts);
}

asio::awaitable<Result<void, Error>> Stream::send_message(Opcode opcode, std::string payload) {
  auto header = connection_.frame_message(opcode, payload);
  if (!header) return refused(std::move(header).error());
  const auto control = connection_.queued_control();
  std::array<iovec, 5> parts = {part_of(control[0]), part_of(control[1]), part_of(control[2]), part_of(*header),
                                part_of(payload)};
  return write_parts(parts, &payload);
}

Result<std::span<char>, Error> Stream::prepare_text(std::size_t size) {
  auto header = connection_.frame_unmasked(Opcode::text, size);
  if (!header) return unexpected(std::move(header).error());
  if (!charge_output(size)) return unexpected(connection_.account().refusal());
  try {
    char* text = output_->payload.fill(size);
    prepared_header_ = *header;
    return std::span<char>(text, size);
  } catch (const std::bad_alloc&) {
    end_output();
    connection_.mark_failed();
    return unexpected(Error::capacity("Out of memory for a message of " + std::to_string(size) + " bytes"));
  }
}

asio::awaitable<Result<void, Error>> Stream::send_prepared() {
  const auto control = connection_.queued_control();
  std::array<iovec, 5> parts = {part_of(control[0]), part_of(control[1]), part_of(control[2]),
                                part_of(prepared_header_), part_of(output_->payload.unsent())};
  return write_parts(parts);
}

asio::awaitable<Result<void, Error>> Stream::send_texts(std::span<const TextParts> texts) {
  auto& space = gather_space();
  space.headers.clear();
  for (const auto& text : texts) {
    auto header = connection_.frame_unmasked(Opcode::text, text.first.size() + text.second.size());
    if (!header) return refused(std::move(header).error());
    space.headers.push_back(*header);
  }
  const auto control = connection_.queued_control();
  space.parts.assign({part_of(control[0]), part_of(control[1]), part_of(control[2])});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    space.parts.push_back(part_of(space.headers[i]));
    space.parts.push_back(part_of(texts[i].first));
    space.parts.push_back(part_of(texts[i].second));
  }
  return write_parts(space.parts);
}

asio::awaitable<Result<void, Error>> Stream::write_parts(std::span<iovec> parts, std::string* payload) {
  const auto ec = write_now(socket_.native_handle(), parts);
  if (ec) return finish_write(unexpected(io_error(ec)));
  return finish_write(keep_unsent(parts, payload));
}

Result<void, Error> Stream::keep_unsent(std::span<const iovec> left, std::string* payload) {
  std::size_t size = 0;
  for (const auto& part : left) size += part.iov_len;
  Output& out = *output_;
  if (size == 0) {
    out.payload.clear();
    return {};
  }
  // The bytes left of the message's payload, which stay where they are: in `payload`, taken
  // over, or in the output buffer, where the message was written.
  const std::string_view whole = payload != nullptr ? std::string_view(*payload) : out.payload.unsent();
  const auto* last = static_cast<const char*>(left.back().iov_base);
  const bool in_payload = !whole.empty() && last >= whole.data() && last < whole.data() + whole.size();
  const std::size_t own = in_payload ? left.back().iov_len : 0;
  if (payload != nullptr) {
    if (own != 0) out.payload.adopt(std::move(*payload), payload->size() - own);
  } else {
    out.payload.consume(out.payload.unsent().size() - own);
  }
  // What is before it is copied: a few bytes of control frames and a frame header, or, with
  // no payload of its own (an update pass), all of it, asked of the budget first.
  const auto before = left.first(left.size() - (own != 0 ? 1 : 0));
  const std::size_t copied = size - own;
  if (own == 0 && !charge_output(copied)) return unexpected(connection_.account().refusal());
  char* to = nullptr;
  try {
    if (own != 0) {
      out.front.resize(copied);
      to = out.front.data();
    } else {
      to = out.payload.fill(copied);
    }
  } catch (const std::bad_alloc&) {
    end_output();
    return unexpected(Error::capacity("Out of memory for " + std::to_string(copied) + " bytes of output"));
  }
  for (const auto& part : before) {
    std::memcpy(to, part.iov_base, part.iov_len);
    to += part.iov_len;
  }
  if (!charge_output(out.held())) return unexpected(connection_.account().refusal());
  return {};
}

Result<void, Error> Stream::write_output() {
  Output& out = *output_;
  std::array<iovec, 2> parts = {part_of(out.front), part_of(out.payload.unsent())};
  const std::size_t offered = parts[0].iov_len + parts[1].iov_len;
  std::span<iovec> left(parts);
  const auto ec = write_now(socket_.native_handle(), left);
  std::size_t taken = offered;
  for (const auto& part : left) taken -= part.iov_len;
  const std::size_t from_front = std::min(taken, out.front.size());
  out.front.erase(0, from_front);
  out.payload.consume(taken - from_front);
  // Output the socket took gives its charge back at once. Less is never refused.
  (void)connection_.account().hold_output(out.held());
  if (ec) return unexpected(io_error(ec));
  return {};
}

bool Stream::charge_output(std::size_t bytes) {
  if (connection_.account().hold_output(bytes)) return true;
  // Past the budget, and this connection holds the most: it ends itself, as it would be
  // ended by another's growth.
  ::shutdown(socket_.native_handle(), SHUT_RDWR);
  end_output();
  connection_.mark_failed();
  return false;
}

void Stream::end_output() {
  output_->front = std::string();
  output_->payload.clear();
  (void)connection_.account().hold_output(0);
}

asio::awaitable<Result<void, Error>> Stream::finish_write(Result<void, Error> written) {
  auto& account = connection_.account();
  if (written && output_->empty()) {
    if (connection_.role() == Role::client) {
      // A client's write ends with a turn through the runtime, as Asio's own writes do, so
      // that the reactor looks at the sockets before the client goes on.
      co_await asio::post(socket_.get_executor(), asio::use_awaitable);
    }
  }
  while (written && !output_->empty()) {
    auto [ec] = co_await socket_.async_wait(tcp::socket::wait_write, kTuple);
    // Ended for the budget meanwhile: its output is gone already.
    if (account.ended()) written = unexpected(account.refusal());
    else if (ec) written = unexpected(io_error(ec));
    else written = write_output();
  }
  if (!written) {
    end_output();
    // A write that the budget's end of the connection cut short fails for that reason.
    if (account.ended()) written = unexpected(account.refusal());
    connection_.mark_failed();
    co_return unexpected(std::move(written).error());
  }
  connection_.control_written();
  co_return Result<void, Error>();
}

}  // namespace tarnvale::websocket
