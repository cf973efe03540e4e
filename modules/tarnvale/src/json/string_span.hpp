// JSON strings read in place: a string's text between its quotes, checked but left as it
// stands in the input, with its unescaped text built or compared only when asked for.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "json/syntax_error.hpp"
#include "platform/result.hpp"

namespace tarnvale::json {

struct StringSpan {
  // The bytes between the quotes, escapes unresolved; a view into the text that was read.
  std::string_view raw;
  // Whether raw holds a backslash escape; without one, raw is the string's text.
  bool escaped = false;
};

// Reads the string whose opening quote is text[pos - 1] and moves pos past its closing
// quote. Escapes are checked, not resolved; the text must be valid UTF-8, which is judged
// once the string is complete.
Result<StringSpan, SyntaxError> read_string(std::string_view text, std::size_t& pos);

// The unescaped text of a string that was read, piece by piece: runs of raw bytes, which end
// where an escape begins, and the bytes of single escapes, so each piece holds whole
// characters.
class UnescapedPieces {
 public:
  explicit UnescapedPieces(StringSpan s) : rest_(s.raw), escaped_(s.escaped) {}

  // The next piece, valid until the next call; empty at the end.
  std::string_view next();

 private:
  std::string_view rest_;
  bool escaped_;
  char utf8_[4];
};

// Appends the unescaped text of `s`, or its first `limit` bytes when it is longer.
void append_unescaped(std::string& out, StringSpan s, std::size_t limit = std::string::npos);
std::string unescape(StringSpan s, std::size_t limit = std::string::npos);

// Whether any of the 8 bytes at `p` ends a plain run of string text: a quote, a backslash, a
// control character or a non-ASCII byte, and DEL too `with_del`.
template <bool with_del>
bool has_special_byte(const unsigned char* p) {
  constexpr std::uint64_t kOnes = 0x0101010101010101;
  constexpr std::uint64_t kHighs = 0x8080808080808080;
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  auto has_zero = [](std::uint64_t x) { return (x - kOnes) & ~x & kHighs; };
  const std::uint64_t below_space = (v - kOnes * 0x20) & ~v & kHighs;
  std::uint64_t special = (v & kHighs) | below_space | has_zero(v ^ (kOnes * '"')) | has_zero(v ^ (kOnes * '\\'));
  if constexpr (with_del) special |= has_zero(v ^ (kOnes * 0x7F));
  return special != 0;
}

namespace detail {
int compare_unescaped(StringSpan a, StringSpan b);
}  // namespace detail

// Byte-wise order of the unescaped texts (negative, zero or positive, like
// std::string::compare), found without building them.
inline int compare(StringSpan a, StringSpan b) {
  return a.escaped || b.escaped ? detail::compare_unescaped(a, b) : a.raw.compare(b.raw);
}
inline bool equals(StringSpan s, std::string_view text) {
  return s.escaped ? detail::compare_unescaped(s, StringSpan{text}) == 0 : s.raw == text;
}

}  // namespace tarnvale::json
