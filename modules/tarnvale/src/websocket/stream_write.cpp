// The stream's write side: gathered writes straight to the socket, and what it did not take,
// kept where it was written and counted against the budget until it does.
#include "websocket/stream.hpp"

#include <limits.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "websocket/detail/socket_io.hpp"

namespace tarnvale::websocket {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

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

}  // namespace

asio::awaitable<Result<void, Error>> Stream::send_text(std::string text) {
  return send_message(Opcode::text, std::move(text));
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
  return write_parts(parts, Payload::none);
}

asio::awaitable<Result<void, Error>> Stream::send_message(Opcode opcode, std::string payload) {
  auto header = connection_.frame_message(opcode, payload);
  if (!header) return refused(std::move(header).error());
  const auto control = connection_.queued_control();
  std::array<iovec, 5> parts = {part_of(control[0]), part_of(control[1]), part_of(control[2]), part_of(*header),
                                part_of(payload)};
  return write_parts(parts, Payload::string, &payload);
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
  return write_parts(parts, Payload::prepared);
}

Result<Stream::Written, Error> Stream::write_texts(std::span<const TextParts> texts) {
  auto& space = gather_space();
  space.headers.clear();
  for (const auto& text : texts) {
    auto header = connection_.frame_unmasked(Opcode::text, text.first.size() + text.second.size());
    if (!header) return unexpected(std::move(header).error());
    space.headers.push_back(*header);
  }
  const auto control = connection_.queued_control();
  space.parts.assign({part_of(control[0]), part_of(control[1]), part_of(control[2])});
  for (std::size_t i = 0; i < texts.size(); ++i) {
    space.parts.push_back(part_of(space.headers[i]));
    space.parts.push_back(part_of(texts[i].first));
    space.parts.push_back(part_of(texts[i].second));
  }
  return write_parts_now(space.parts, Payload::none);
}

asio::awaitable<Result<void, Error>> Stream::drain() { return finish_write(Written::partly); }

asio::awaitable<Result<void, Error>> Stream::write_parts(std::span<iovec> parts, Payload where, std::string* payload) {
  return finish_write(write_parts_now(parts, where, payload));
}

Result<Stream::Written, Error> Stream::write_parts_now(std::span<iovec> parts, Payload where, std::string* payload) {
  const auto ec = write_now(socket_.native_handle(), parts);
  auto written = ec ? unexpected(io_error(ec)) : keep_unsent(parts, where, payload);
  if (!written) return unexpected(write_failed(std::move(written).error()));
  // Only a server's write finishes here: a client's ends with a turn through the runtime.
  if (*written == Written::all && connection_.role() == Role::server) connection_.control_written();
  return written;
}

Result<Stream::Written, Error> Stream::keep_unsent(std::span<const iovec> left, Payload where, std::string* payload) {
  std::size_t size = 0;
  for (const auto& part : left) size += part.iov_len;
  if (size == 0) {
    // The output holds nothing else: a write begins only once the one before it is done.
    if (where == Payload::prepared) output_->payload.clear();
    return Written::all;
  }
  Output& out = *output_;
  // The bytes left of the message's payload, which stay where they are: in `payload`, taken
  // over, or in the output buffer, where the message was written.
  const std::string_view whole = where == Payload::string ? std::string_view(*payload)
                                 : where == Payload::prepared ? out.payload.unsent()
                                                              : std::string_view();
  const auto* last = static_cast<const char*>(left.back().iov_base);
  const bool in_payload = !whole.empty() && last >= whole.data() && last < whole.data() + whole.size();
  const std::size_t own = in_payload ? left.back().iov_len : 0;
  if (where == Payload::string) {
    if (own != 0) out.payload.adopt(std::move(*payload), payload->size() - own);
  } else if (where == Payload::prepared) {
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
  return Written::partly;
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

asio::awaitable<Result<void, Error>> Stream::finish_write(Result<Written, Error> first) {
  if (!first) co_return unexpected(std::move(first).error());
  if (*first == Written::all) {
    if (connection_.role() == Role::client) {
      // A client's write ends with a turn through the runtime, as Asio's own writes do, so
      // that the reactor looks at the sockets before the client goes on.
      co_await asio::post(socket_.get_executor(), asio::use_awaitable);
      connection_.control_written();
    }
    co_return Result<void, Error>();
  }
  auto& account = connection_.account();
  Result<void, Error> written;
  while (written && !output_->empty()) {
    auto [ec] = co_await socket_.async_wait(tcp::socket::wait_write, kAwaitTuple);
    // Ended for the budget meanwhile: its output is gone already.
    if (account.ended()) written = unexpected(account.refusal());
    else if (ec) written = unexpected(io_error(ec));
    else written = write_output();
  }
  if (!written) co_return unexpected(write_failed(std::move(written).error()));
  connection_.control_written();
  co_return Result<void, Error>();
}


Error Stream::write_failed(Error error) {
  end_output();
  connection_.mark_failed();
  // A write that the budget's end of the connection cut short fails for that reason.
  const auto& account = connection_.account();
  return account.ended() ? account.refusal() : std::move(error);
}

}  // namespace tarnvale::websocket
