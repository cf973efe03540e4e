#include "protocol/error_text.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "json/writer.hpp"
#include "platform/io_error.hpp"
#include "platform/utf8.hpp"

namespace tarnvale::protocol {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// What one ASCII character becomes: `length` bytes, none when it is copied as it is.
struct Escape {
  char bytes[8]{};
  unsigned char length = 0;
};
using EscapeTable = std::array<Escape, 128>;

constexpr Escape escape_of(std::string_view text) {
  Escape e;
  for (std::size_t i = 0; i < text.size(); ++i) e.bytes[i] = text[i];
  e.length = static_cast<unsigned char>(text.size());
  return e;
}

// The size of the debug escape of a character, \u{…} with lowercase digits and no leading
// zeros, written as JSON, with its backslash escaped.
constexpr std::size_t kLongestCodePointEscape = 13;
std::size_t code_point_escape_size(char32_t cp) {
  const int digits = cp == 0 ? 1 : (std::bit_width(static_cast<std::uint32_t>(cp)) + 3) / 4;
  return 5 + static_cast<std::size_t>(digits);
}

// Writes that escape at `out`, which has room for it.
std::size_t write_code_point_escape(char32_t cp, char* out) {
  const std::size_t n = code_point_escape_size(cp);
  std::memcpy(out, "\\\\u{", 4);
  char* digit = out + n - 1;
  *digit = '}';
  for (std::uint32_t rest = cp; digit != out + 4; rest >>= 4) *--digit = kHex[rest & 0xF];
  return n;
}

// The JSON escapes of json::write_string().
constexpr EscapeTable kJsonEscapes = [] {
  EscapeTable t{};
  for (std::size_t c = 0; c < 0x20; ++c) {
    const char seq[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
    t[c] = escape_of({seq, 6});
  }
  t['\b'] = escape_of("\\b");
  t['\t'] = escape_of("\\t");
  t['\n'] = escape_of("\\n");
  t['\f'] = escape_of("\\f");
  t['\r'] = escape_of("\\r");
  t['"'] = escape_of("\\\"");
  t['\\'] = escape_of("\\\\");
  return t;
}();

// The debug escapes of platform::debug_quote(), as JSON: the backslash of each is escaped
// again, and so is a quote.
constexpr EscapeTable kDebugJsonEscapes = [] {
  EscapeTable t{};
  for (std::size_t c = 0; c < 0x20; ++c) {
    char seq[8] = {'\\', '\\', 'u', '{'};
    std::size_t n = 4;
    if (c >= 0x10) seq[n++] = kHex[c >> 4];
    seq[n++] = kHex[c & 0xF];
    seq[n++] = '}';
    t[c] = escape_of({seq, n});
  }
  t[0x7F] = escape_of("\\\\u{7f}");
  t['\t'] = escape_of("\\\\t");
  t['\n'] = escape_of("\\\\n");
  t['\r'] = escape_of("\\\\r");
  t['\0'] = escape_of("\\\\0");
  t['"'] = escape_of("\\\\\\\"");
  t['\\'] = escape_of("\\\\\\\\");
  return t;
}();

// Counts the bytes of JSON text.
class Counter {
 public:
  void copy(const char*, std::size_t n) { size_ += n; }
  void escape(const Escape& e) { size_ += e.length; }
  void code_point(char32_t cp) { size_ += code_point_escape_size(cp); }
  std::size_t size() const { return size_; }

 private:
  std::size_t size_ = 0;
};

// Writes the bytes of JSON text.
class Writer {
 public:
  explicit Writer(std::span<char> out) : out_(out.data()), end_(out.data() + out.size()) {}
  void copy(const char* bytes, std::size_t n) {
    std::memcpy(out_, bytes, n);
    out_ += n;
  }
  void escape(const Escape& e) {
    // A whole word at once where there is room for it: one store, whatever the length.
    if (end_ - out_ >= 8) {
      std::memcpy(out_, e.bytes, 8);
    } else {
      std::memcpy(out_, e.bytes, e.length);
    }
    out_ += e.length;
  }
  void code_point(char32_t cp) {
    if (end_ - out_ >= static_cast<std::ptrdiff_t>(kLongestCodePointEscape)) {
      out_ += write_code_point_escape(cp, out_);
      return;
    }
    char seq[kLongestCodePointEscape];
    copy(seq, write_code_point_escape(cp, seq));
  }

 private:
  char* out_;
  const char* end_;
};

// `text` as JSON string content, escaped by `table`, in runs: the bytes between two escapes
// are copied in one go. With `debug`, non-ASCII characters that debug_quote() escapes are
// escaped too; otherwise non-ASCII bytes are copied as they are.
template <bool debug, class Sink>
void write_escaped(std::string_view text, const EscapeTable& table, Sink& sink) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t n = text.size();
  std::size_t run = 0;
  std::size_t i = 0;
  while (i < n) {
    while (i + 8 <= n && !json::has_special_byte<true>(bytes + i)) i += 8;
    if (i == n) break;
    const unsigned char b = bytes[i];
    if (b < 0x80) {
      const Escape& e = table[b];
      if (e.length == 0) {
        ++i;
        continue;
      }
      if (i != run) sink.copy(text.data() + run, i - run);
      sink.escape(e);
      run = ++i;
      continue;
    }
    if constexpr (!debug) {
      ++i;
      continue;
    } else {
      std::size_t next = i;
      const char32_t cp = platform::decode_utf8(text, next);
      if (cp == platform::kReplacementCharacter || platform::debug_prints(cp)) {
        i = next;
        continue;
      }
      if (i != run) sink.copy(text.data() + run, i - run);
      sink.code_point(cp);
      run = i = next;
    }
  }
  sink.copy(text.data() + run, n - run);
}

// The string `s` unescaped, piece by piece, and written as `quote` says.
template <class Sink>
void write_quoted(json::StringSpan s, ErrorText::Quote quote, Sink& sink) {
  const bool debug = quote == ErrorText::Quote::debug;
  if (debug) sink.escape(kJsonEscapes['"']);
  json::UnescapedPieces pieces(s);
  for (std::string_view piece = pieces.next(); !piece.empty(); piece = pieces.next()) {
    const auto first = static_cast<unsigned char>(piece.front());
    if (piece.size() == 1 && first < 0x80) {
      // One escaped ASCII character, as most escapes are.
      const Escape& e = (debug ? kDebugJsonEscapes : kJsonEscapes)[first];
      if (e.length == 0) {
        sink.copy(piece.data(), 1);
      } else {
        sink.escape(e);
      }
    } else if (debug) {
      write_escaped<true>(piece, kDebugJsonEscapes, sink);
    } else {
      write_escaped<false>(piece, kJsonEscapes, sink);
    }
  }
  if (debug) sink.escape(kJsonEscapes['"']);
}

template <class Sink>
void write_message(const std::string& before, const std::optional<json::StringSpan>& quoted,
                          ErrorText::Quote quote, const std::string& after, Sink& sink) {
  sink.copy("\"", 1);
  write_escaped<false>(before, kJsonEscapes, sink);
  if (quoted) write_quoted(*quoted, quote, sink);
  write_escaped<false>(after, kJsonEscapes, sink);
  sink.copy("\"", 1);
}

}  // namespace

ErrorText ErrorText::prefixed(std::string_view prefix) && {
  before_.insert(0, prefix);
  return std::move(*this);
}

std::string ErrorText::text() const {
  std::string out = before_;
  if (quoted_) {
    const std::string quoted = json::unescape(*quoted_);
    out += quote_ == Quote::debug ? platform::debug_quote(quoted) : quoted;
  }
  out += after_;
  return out;
}

std::size_t ErrorText::json_size() const {
  Counter counter;
  write_message(before_, quoted_, quote_, after_, counter);
  return counter.size();
}

void ErrorText::write_json(std::span<char> out) const {
  Writer writer(out);
  write_message(before_, quoted_, quote_, after_, writer);
}

}  // namespace tarnvale::protocol
