// The message of a refused request. It may quote one of the request's strings, which can be
// as long as the request itself: the quote stays a view into the request text, and the
// message is written as JSON only where its reply goes out, in one pass over the request's
// bytes, after a first pass has told its exact size.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "json/string_span.hpp"

namespace tarnvale::protocol {

class ErrorText {
 public:
  // How the quoted string is shown: its unescaped text as it is, or that text in double
  // quotes with the debug escapes of platform::debug_quote().
  enum class Quote : unsigned char { text, debug };

  ErrorText() = default;
  // A message that quotes nothing.
  ErrorText(std::string text) : before_(std::move(text)) {}  // NOLINT(google-explicit-constructor)
  ErrorText(const char* text) : before_(text) {}             // NOLINT(google-explicit-constructor)
  // `before`, the string `quoted` (a view into the request text) shown as `quote` says, and
  // `after`.
  ErrorText(std::string before, json::StringSpan quoted, Quote quote, std::string after)
      : before_(std::move(before)), quoted_(quoted), quote_(quote), after_(std::move(after)) {}

  // The same message behind `prefix`.
  ErrorText prefixed(std::string_view prefix) &&;

  // The whole message, made at the call: for tests and for messages known to be short.
  std::string text() const;
  // The message as a JSON string literal, quotes included, as json::write_string() would
  // write text(): its size in bytes, and the bytes themselves, written to `out`, which has
  // room for json_size() bytes exactly.
  std::size_t json_size() const;
  void write_json(std::span<char> out) const;

  friend bool operator==(const ErrorText& a, const ErrorText& b) { return a.text() == b.text(); }

 private:
  std::string before_;
  std::optional<json::StringSpan> quoted_;
  Quote quote_ = Quote::text;
  std::string after_;
};

}  // namespace tarnvale::protocol
