// Error messages that quote a request's string: sized and written in place, they are the
// JSON strings of their texts, and the error reply made from them is error_response()'s.
#include "protocol/error_text.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "json/writer.hpp"
#include "protocol/outgoing.hpp"
#include "protocol/request.hpp"

namespace tarnvale::protocol {
namespace {

constexpr std::string_view kUuid = "6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12";

std::string request(std::string_view type, std::string_view body) {
  return R"({"uuid":")" + std::string(kUuid) + R"(","type":)" + std::string(type) + R"(,"body":)" +
         std::string(body) + "}";
}

TEST(ErrorTextTest, WrittenInPlaceAsTheJsonOfItsText) {
  const std::string bodies[] = {
      R"("plain letters")",
      R"("quote \" backslash \\ slash \/")",
      "\"del \x7f tab \\t newline \\n return \\r nul \\u0000 bell \\u0007 \\b \\f \\u001f\"",
      "\"raw \xc2\x85 next line, \xc2\xa0 no-break, \xc2\xad soft hyphen, \\u0085 \\u00a0\"",
      "\"printable \xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 \\ud83d\\ude00 \xef\xbf\xbd\"",
      "\"hidden \xf3\xa0\x80\x81 \xf4\x8f\xbf\xbf \xef\xbb\xbf \xe2\x80\x8b \\udb40\\udc01\"",
      R"("")",
      std::string("\"") + std::string(100, '\x7f') + std::string(100, 'a') + "\\\"\"",
  };
  std::vector<std::string> cases;
  for (const auto& body : bodies) {
    // The body quoted in the debug form, as a key and as a type in the text form.
    cases.push_back(request(R"("GetValue")", body));
    cases.push_back(request(R"("GetValue")", "{" + body + ":1}"));
    cases.push_back(request(body, R"(["system"])"));
  }
  // A message that quotes nothing.
  cases.push_back(request(R"("GetValue")", R"(["nope"])"));
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    const auto decoded = decode_request(c);
    ASSERT_FALSE(decoded);
    const auto& error = decoded.error();
    ASSERT_TRUE(error.uuid);
    const std::string text = error.message.text();

    std::string want;
    json::write_string(want, text);
    std::string got(error.message.json_size(), '\0');
    error.message.write_json(got);
    EXPECT_EQ(got, want);

    const ErrorReply reply(*error.uuid, error.code, error.message);
    std::string reply_bytes(reply.size(), '\0');
    reply.write(reply_bytes);
    EXPECT_EQ(reply_bytes, error_response(*error.uuid, error.code, text));
  }
}

TEST(ErrorTextTest, ABodyOfDelGrowsSevenfoldAndIsSizedExactly) {
  const std::string text = request(R"("GetValue")", "\"" + std::string(1 << 20, '\x7f') + "\"");
  const auto decoded = decode_request(text);
  ASSERT_FALSE(decoded);
  // The quotes around the message, and around the body as \" each; \\u{7f} for each DEL.
  const std::string before = "request envelope is invalid: invalid type: string ";
  const std::string after = ", expected struct PathBody";
  EXPECT_EQ(decoded.error().message.json_size(), 2 + before.size() + 2 + 7 * (1 << 20) + 2 + after.size());
}

}  // namespace
}  // namespace tarnvale::protocol
