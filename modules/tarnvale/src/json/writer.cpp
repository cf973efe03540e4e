/*
 * Serializes JSON values by appending to a caller's string: strings with their quotes and escapes,
 * integers through std::to_chars, and doubles as their shortest round-trip digits, placed in plain
 * or exponent form. write walks a Value recursively and picks each writer by the alternative the
 * value holds, separating array and object items with commas and adding no whitespace. to_string
 * wraps write in a fresh string. Non-finite doubles become null, because JSON has no form for
 * them.
 */
#include "json/writer.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <variant>

namespace tarnvale::json {

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Per byte: 0 copy unchanged, otherwise the character after the backslash ('u' for \u00XX).
constexpr auto kEscape = [] {
  struct Table {
    char c[256]{};
  } t;
  for (int i = 0; i < 0x20; ++i) t.c[i] = 'u';
  struct Named {
    unsigned char byte;
    char letter;
  };
  // The named escapes overwrite the 'u' entries for \b, \t, \n, \f and \r, and also add the quote
  // and the backslash, which are printable but must still be escaped.
  for (const Named n : {Named{'\b', 'b'}, Named{'\t', 't'}, Named{'\n', 'n'}, Named{'\f', 'f'}, Named{'\r', 'r'},
                        Named{'"', '"'}, Named{'\\', '\\'}}) {
    t.c[n.byte] = n.letter;
  }
  return t;
}();

}  // namespace

void write_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied unchanged
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const char esc = kEscape.c[byte];
    if (esc == 0) continue;
    // Copies the unchanged run since the last escape in one append, before the escape itself. For
    // a"b, 'a' is appended when i reaches the quote, \" follows, and run moves on to 'b'.
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (esc == 'u') {
      const char seq[6] = {'\\', 'u', '0', '0', kHex[byte >> 4], kHex[byte & 0xF]};
      out.append(seq, sizeof seq);
    } else {
      const char seq[2] = {'\\', esc};
      out.append(seq, sizeof seq);
    }
  }
  // The tail after the last escape, or the whole text when nothing needed escaping.
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void write_uint(std::string& out, std::uint64_t value) {
  // 24 chars hold any 64-bit integer, which has at most 20 digits plus a sign, so to_chars cannot
  // run out of room.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

void write_int(std::string& out, std::int64_t value) {
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, res.ptr);
}

namespace {

// The shortest round-trip digits of a finite, non-zero |value| and the decimal exponent of
// the first one: value = d1.d2...dn x 10^exponent.
struct ShortestDigits {
  char digits[24];
  std::size_t count;
  int exponent;
};

ShortestDigits shortest_digits(double value) {
  // The shortest scientific form, d[.ddd]e(+|-)XX, has no trailing zeros.
  char buf[40];
  // fabs drops the sign, which the callers write themselves. Scientific format with no precision
  // gives the shortest digits that read back to the same double, so 1234.5 gives 1.2345e+03.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  ShortestDigits sd{};
  const char* p = buf;
  // Collects the digits before the 'e' and skips the point, so "1.2345" gives 12345 with count 5.
  for (; p < res.ptr && *p != 'e'; ++p) {
    if (*p != '.') sd.digits[sd.count++] = *p;
  }
  // from_chars accepts no leading '+', so it is stepped over. "e+03" then parses as 3, and "e-05"
  // parses as -5.
  std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), res.ptr, sd.exponent);
  return sd;
}

void append_plain(std::string& out, const ShortestDigits& sd) {
  const std::string_view digits(sd.digits, sd.count);
  const int e = sd.exponent;
  // A negative exponent puts -e - 1 zeros between the point and the digits. Digits 15 with
  // exponent -3 give 0.0015.
  if (e < 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-e - 1), '0');
    out.append(digits);
  } else if (const auto point = static_cast<std::size_t>(e) + 1; point < digits.size()) {
    // The point falls between two digits.
    out.append(digits.substr(0, point));
    // Digits 12345 with exponent 2 put the point at 3, giving 123.45.
    out.push_back('.');
    out.append(digits.substr(point));
  } else {
    // The digits end at or before the point, so zeros fill up to it and ".0" keeps the text
    // reading as a fraction. Digits 15 with exponent 3 give 1500.0.
    out.append(digits);
    out.append(point - digits.size(), '0');
    out.append(".0");
  }
}

}  // namespace

void write_plain_double(std::string& out, double value) {
  // The sign comes from the sign bit, so -0.0 is written as -0.0.
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0) {
    out.append("0.0");
    return;
  }
  append_plain(out, shortest_digits(value));
}

void write_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out.append("null");
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0) {
    out.append("0.0");
    return;
  }
  const ShortestDigits sd = shortest_digits(value);
  const int e = sd.exponent;
  // Exponents from -5 through 15 use the plain form. Outside that range the value is written as
  // d.ddd followed by e and a signed exponent.
  if (e >= -5 && e <= 15) {
    append_plain(out, sd);
    return;
  }
  out.push_back(sd.digits[0]);
  if (sd.count > 1) {
    out.push_back('.');
    out.append(sd.digits + 1, sd.count - 1);
  }
  out.push_back('e');
  out.push_back(e < 0 ? '-' : '+');
  // The exponent's magnitude is written unpadded, so 1e20 gives 1e+20 and 1.5e-7 gives 1.5e-7.
  write_int(out, e < 0 ? -e : e);
}

void write(std::string& out, const Value& value) {
  // The lambda is instantiated once per alternative of the storage. The final else takes any type
  // not matched above and iterates it as key–item pairs.
  std::visit(
      [&out](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, std::nullptr_t>) {
          out.append("null");
        } else if constexpr (std::is_same_v<T, bool>) {
          out.append(v ? "true" : "false");
        } else if constexpr (std::is_same_v<T, std::uint64_t>) {
          write_uint(out, v);
        } else if constexpr (std::is_same_v<T, std::int64_t>) {
          write_int(out, v);
        } else if constexpr (std::is_same_v<T, double>) {
          write_double(out, v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          write_string(out, v);
        } else if constexpr (std::is_same_v<T, Array>) {
          out.push_back('[');
          bool first = true;
          for (const auto& item : v) {
            if (!first) out.push_back(',');
            first = false;
            // Nested values recurse here, so nesting depth becomes call-stack depth.
            write(out, item);
          }
          out.push_back(']');
        } else {
          out.push_back('{');
          bool first = true;
          for (const auto& [key, item] : v) {
            if (!first) out.push_back(',');
            first = false;
            // Keys go through write_string, so they are quoted and escaped exactly like string
            // values.
            write_string(out, key);
            out.push_back(':');
            write(out, item);
          }
          out.push_back('}');
        }
      },
      value.storage());
}

std::string to_string(const Value& value) {
  std::string out;
  // Reserving up front lets small values be written without the string growing.
  out.reserve(128);
  write(out, value);
  return out;
}

}  // namespace tarnvale::json
