// The opening handshake without sockets: what a request must carry, the exact response,
// the limits on size and dribbling, and the client side against the server side.
#include "websocket/core/client_handshake.hpp"
#include "websocket/core/server_handshake.hpp"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "websocket/core/accept_key.hpp"
#include "websocket/upgrade_request.hpp"

namespace tarnvale::websocket {
namespace {

using testing::kUpgradeKey;
using testing::upgrade_request;

// Head from a request line and header lines that each already end in CRLF; the final "\r\n" is the
// empty line closing the head, e.g. request("GET / HTTP/1.1", "Host: x\r\n") gives "GET /
// HTTP/1.1\r\nHost: x\r\n\r\n".
std::string request(std::string_view first_line, std::string_view headers) {
  return std::string(first_line) + "\r\n" + std::string(headers) + "\r\n";
}

// An upgrade whose Connection field has the value `connection`.
std::string with_connection(std::string_view connection) {
  // The value is spliced in raw, so a value holding "\r\n" adds a further field line, which the
  // second-Connection case relies on.
  return request("GET / HTTP/1.1", "Connection: " + std::string(connection) +
                                       "\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                       "Sec-WebSocket-Key: " + std::string(kUpgradeKey) + "\r\n");
}

// Feeds `bytes` in reads of the given sizes (the last size repeats): the response, the
// error's display text, or "" while the request is incomplete.
std::string serve(std::string_view bytes, std::vector<std::size_t> reads = {4096}) {
  ServerHandshake handshake;
  std::size_t at = 0;
  for (std::size_t i = 0; at < bytes.size(); ++i) {
    // Each read is this step's size clipped to what is left and to 4096, e.g. reads {1, 2, 3, 64}
    // over 200 bytes feed 1, 2, 3, 64, 64, 64, then the last 2.
    const std::size_t n = std::min({reads[std::min(i, reads.size() - 1)], bytes.size() - at, std::size_t{4096}});
    auto space = handshake.read_space();
    // The handshake must offer room for a whole read before the copy into it.
    EXPECT_GE(space.size(), n);
    std::memcpy(space.data(), bytes.data() + at, n);
    at += n;
    // commit(n) reports the n bytes now written into the space: an error, an empty result while
    // the head is incomplete, or the response to send.
    auto r = handshake.commit(n);
    if (!r) return r.error().display();
    // A response before the last byte shows the handshake stopped reading early, so the test
    // returns a text that can never equal an expected one.
    if (*r) return at == bytes.size() ? **r : "returned early";
  }
  // Bytes ran out without a verdict, so the request is incomplete.
  return "";
}

// The whole response for kUpgradeKey: no field beyond these three is sent, and the accept value is
// the one AcceptKeyTest checks.
const std::string kResponse =
    "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
    "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";

// Each request is fed whole and then dribbled, so the parser must keep its state across reads and
// reach the same response either way.
TEST(ServerHandshakeTest, AnyTargetIsAcceptedAndNothingBeyondTheUpgradeIsAnswered) {
  const std::string cases[] = {
      upgrade_request("/"),
      upgrade_request("/any/path?with=query&and#more"),
      upgrade_request("*"),
      // Asked-for subprotocols and extensions are not granted; Host is not required.
      upgrade_request("/", "Host: example\r\nSec-WebSocket-Protocol: chat\r\n"
                           "Sec-WebSocket-Extensions: permessage-deflate\r\n"),
      request("GET / HTTP/1.1", "connection: keep-alive, upgrade\r\nUPGRADE: WebSocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key: " + std::string(kUpgradeKey) + "\r\n"),
      request("GET / HTTP/1.1", "Connection: keep-alive,Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
                                "Sec-WebSocket-Key:   " + std::string(kUpgradeKey) + "  \r\n"),
      // "Upgrade" among tokens separated by any mix of commas, spaces and tabs, in any case,
      // or in a second Connection field.
      with_connection("keep-alive Upgrade"),
      with_connection("Upgrade ,  keep-alive"),
      with_connection("keep-alive\tuPgRaDe"),
      with_connection(",upgrade,"),
      with_connection("keep-alive\r\nConnection: Upgrade"),
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c);
    EXPECT_EQ(serve(c), kResponse);
    EXPECT_EQ(serve(c, {1, 2, 3, 64}), kResponse);
  }
}

// Each request must fail with its exact text both whole and dribbled, so a fault found early in a
// split head must match the one found in the whole head.
TEST(ServerHandshakeTest, RequestsThatAreNoUpgradeFail) {
  const std::string key = "Sec-WebSocket-Key: " + std::string(kUpgradeKey) + "\r\n";
  struct Case {
    std::string bytes;
    std::string error;
  } cases[] = {
      {request("POST / HTTP/1.1", "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n" + key),
       "WebSocket protocol error: Unsupported HTTP method used - only GET is allowed"},
      {request("GET / HTTP/1.0", "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n" + key),
       "WebSocket protocol error: HTTP version must be 1.1 or higher"},
      {request("GET / HTTP/1.1", "Host: x\r\n"), "WebSocket protocol error: No \"Connection: upgrade\" header"},
      {request("GET / HTTP/1.1", "Connection: upgraded\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n" + key),
       "WebSocket protocol error: No \"Connection: upgrade\" header"},
      {request("GET / HTTP/1.1", "Connection: Upgrade\r\nUpgrade: h2c\r\nSec-WebSocket-Version: 13\r\n" + key),
       "WebSocket protocol error: No \"Upgrade: websocket\" header"},
      {request("GET / HTTP/1.1", "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n" + key),
       "WebSocket protocol error: No \"Sec-WebSocket-Version: 13\" header"},
      {request("GET / HTTP/1.1", "Connection: Upgrade\r\nUpgrade: websocket\r\n" + key),
       "WebSocket protocol error: No \"Sec-WebSocket-Version: 13\" header"},
      {request("GET / HTTP/1.1", "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"),
       "WebSocket protocol error: No \"Sec-WebSocket-Key\" header"},
      {upgrade_request() + "\x81\x80", "WebSocket protocol error: Junk after client request"},
      {with_connection("keep-alive"), "WebSocket protocol error: No \"Connection: upgrade\" header"},
      {with_connection("Upgradex"), "WebSocket protocol error: No \"Connection: upgrade\" header"},
      {with_connection("keep-alive;Upgrade"), "WebSocket protocol error: No \"Connection: upgrade\" header"},
      // Heads that are not well-formed HTTP/1.1.
      {"GET / HTTP/1.1\r\nbad header line\r\n\r\n", "HTTP format error: bad field"},
      {"GET / HTTP/1.1\r\nConnection : Upgrade\r\n\r\n", "HTTP format error: bad field"},
      {"GET / HTTP/1.1\r\n: Upgrade\r\n\r\n", "HTTP format error: bad field"},
      {"GET / HTTP/1.1\r\nConnection: Up\x01grade\r\n\r\n", "HTTP format error: bad value"},
      {"GET / HTTP/1.1\r\nConnection: Up\rgrade\r\n\r\n", "HTTP format error: bad value"},
      {"GET / HTTP/1.1\r\nConnection: Up\x7fgrade\r\n\r\n", "HTTP format error: bad value"},
      {"GET / HTTP/1.1\r\nConnection: keep-alive,\r\n Upgrade\r\n\r\n", "HTTP format error: obsolete line folding"},
      {"GET / HTTP/1.1\r\n Connection: Upgrade\r\n\r\n", "HTTP format error: obsolete line folding"},
      {"GET / HTTP/1.1\nConnection: Upgrade\r\n\r\n", "HTTP format error: bad line ending"},
      {"GET / HTTP/1.1\r\nConnection: Upgrade\n\r\n", "HTTP format error: bad line ending"},
      {"GET / HTTP/1.1\r\n\n", "HTTP format error: bad line ending"},
      {"\r\nGET / HTTP/1.1\r\n\r\n", "HTTP format error: bad method"},
      {"G\x01\n", "HTTP format error: bad method"},
      {"GET  / HTTP/1.1\r\n\r\n", "HTTP format error: bad target"},
      {"GET /\x01 HTTP/1.1\r\n\r\n", "HTTP format error: bad target"},
      {"GET / HTTP/2.0\r\n\r\n", "HTTP format error: bad version"},
      {"GET / HTTP/1.1 \r\n\r\n", "HTTP format error: bad version"},
      {"GET / http/1.1\r\n\r\n", "HTTP format error: bad version"},
      {"GET /\r\n\r\n", "HTTP format error: bad target"},
      // Refused before any line end: a TLS client waits for the server to answer.
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", "HTTP format error: bad method"},
      {"GET / HTTQ", "HTTP format error: bad version"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(serve(c.bytes), c.error);
    EXPECT_EQ(serve(c.bytes, {1, 2, 3, 64}), c.error);
  }
}

// The cases mark the edges: a head of 65536 bytes passes and one of 65537 is refused, 64 reads
// pass and a 65th is refused even at 195 bytes, and 65536 bytes pass in 512 reads of 128 but not
// in 517 reads of 127.
TEST(ServerHandshakeTest, OversizeOrDribbledRequestsAreAnAttack) {
  // A request padded with an ignored header to exactly `size` bytes.
  auto padded = [](std::size_t size) {
    // With an empty pad value, `base` is the smallest padded request, so size - base.size() pad
    // bytes bring it to exactly `size`; `size` must be at least base.size().
    const std::string base = upgrade_request("/", "X-Pad: \r\n");
    std::string r = upgrade_request("/", "X-Pad: " + std::string(size - base.size(), 'p') + "\r\n");
    EXPECT_EQ(r.size(), size);
    return r;
  };
  struct Case {
    const char* name;
    std::string bytes;
    // Read sizes handed to serve, the last one repeating.
    std::vector<std::size_t> reads;
    // Whether the expected result is the attack error rather than kResponse.
    bool attack;
  } cases[] = {
      {"65536 bytes", padded(65536), {4096}, false},
      {"65537 bytes", padded(65537), {4096}, true},
      {"64 reads of 3 bytes", padded(192), {3}, false},
      {"65 reads of 3 bytes", padded(195), {3}, true},
      {"512 reads of 128 bytes", padded(65536), {128}, false},
      {"reads of 127 bytes fall behind the rate", padded(65536), {127}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(serve(c.bytes, c.reads), c.attack ? "Attack attempt detected" : kResponse);
  }
}

// The client's own request must pass the server side, and fresh clients then judge several
// responses.
TEST(ClientHandshakeTest, ClientAndServerAgreeAndAWrongAnswerIsRefused) {
  // A key other than kUpgradeKey, so kResponse, whose accept value belongs to kUpgradeKey, must be
  // refused below.
  const std::string key = base64_encode(std::vector<unsigned char>(16, 0xAB));
  ClientHandshake client("127.0.0.1:8083", "/some/path", key);
  const std::string response = serve(client.request());
  // Only the status line is checked here; the client checks this response's accept value when it
  // is answered below.
  ASSERT_EQ(response.substr(0, 12), "HTTP/1.1 101");

  // Each call uses a fresh client and one commit holding all the bytes, so the client's read space
  // must take the whole answer.
  auto answer = [&](const std::string& bytes) {
    ClientHandshake c("127.0.0.1:8083", "/", key);
    auto space = c.read_space();
    std::memcpy(space.data(), bytes.data(), bytes.size());
    auto r = c.commit(bytes.size());
    if (!r) return r.error().display();
    // A success carries the bytes after the response head, which belong to the frames that follow.
    return *r ? "leftover:" + **r : std::string("incomplete");
  };
  // Frame bytes that arrive with the head come back untouched rather than being lost.
  EXPECT_EQ(answer(response + "\x81\x02hi"), "leftover:\x81\x02hi");
  // Twenty bytes end inside the status line, which is no error yet.
  EXPECT_EQ(answer(response.substr(0, 20)), "incomplete");
  // A well-formed response with a status other than 101 fails as an HTTP error carrying that
  // status.
  EXPECT_EQ(answer("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n"), "HTTP error: 400");
  EXPECT_EQ(answer(kResponse), "WebSocket protocol error: Key mismatch in \"Sec-WebSocket-Accept\" header");
  // A status line that ends right after the code, with no space and reason, is refused as a bad
  // status.
  EXPECT_EQ(answer("HTTP/1.1 101\r\n\r\n"), "HTTP format error: bad status");
  EXPECT_EQ(answer("HTTP/1.1 1o1 Switching\r\n\r\n"), "HTTP format error: bad status");
  EXPECT_EQ(answer("HTTP/3 101 Switching\r\n\r\n"), "HTTP format error: bad version");
  // A banner that is not HTTP is refused before any line end, as a bad version.
  EXPECT_EQ(answer("SSH-2.0-x"), "HTTP format error: bad version");
  EXPECT_EQ(answer("HTTP/1.1 101 Switching\x01\r\n\r\n"), "HTTP format error: bad reason");
  EXPECT_EQ(answer("HTTP/1.1 101 Sw\x01"), "HTTP format error: bad reason");  // before the line end
}

TEST(AcceptKeyTest, MatchesTheProtocolsWorkedExample) {
  // The accept value is derived from the key alone, and the server's response carries this same
  // value.
  EXPECT_EQ(accept_key(kUpgradeKey), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

}  // namespace
}  // namespace tarnvale::websocket
