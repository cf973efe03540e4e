/*
 * Builds the errors whose detail has to be computed, and renders any error's display text as a
 * fixed prefix for its kind followed by the detail; two kinds show no detail at all.
 */
#include "websocket/core/error.hpp"

#include "platform/io_error.hpp"

namespace tarnvale::websocket {

// The detail is the platform's display of the system code, which display() then puts after "IO
// error: ".
Error Error::io(int code) { return Error(ErrorKind::io, platform::IoError::from_code(code).display()); }

Error Error::message_too_long(std::uint64_t size, std::uint64_t limit) {
  // For size 70000 and limit 65536 the detail is "Message too long: 70000 > 65536".
  return capacity("Message too long: " + std::to_string(size) + " > " + std::to_string(limit));
}

std::string Error::display() const {
  switch (kind_) {
    case ErrorKind::already_closed: return "Trying to work with closed connection";
    case ErrorKind::io: return "IO error: " + detail_;
    case ErrorKind::capacity: return "Space limit exceeded: " + detail_;
    case ErrorKind::protocol: return "WebSocket protocol error: " + detail_;
    case ErrorKind::utf8: return "UTF-8 encoding error: " + detail_;
    case ErrorKind::attack_attempt: return "Attack attempt detected";
    case ErrorKind::http: return "HTTP error: " + detail_;
    case ErrorKind::http_format: return "HTTP format error: " + detail_;
  }
  // Reached only for a value outside the listed kinds; the bare detail is shown then.
  return detail_;
}

}  // namespace tarnvale::websocket
