// The opening handshake request that tests and benchmarks send where an ordinary WebSocket
// upgrade is meant, written out by hand so that it does not depend on the client under test.
#pragma once

#include <string>
#include <string_view>

namespace tarnvale::websocket::testing {

// The key of the protocol's worked example, whose accept key is s3pPLMBiTxaQ9kYGzzhZRbK+xOo=.
inline constexpr std::string_view kUpgradeKey = "dGhlIHNhbXBsZSBub25jZQ==";

// A GET upgrade of `target` with the headers a server requires and kUpgradeKey, then
// `extra_headers` (whole lines, each ending in CRLF) and the empty line that ends the head.
inline std::string upgrade_request(std::string_view target = "/", std::string_view extra_headers = "") {
  std::string request = "GET ";
  request += target;
  request += " HTTP/1.1\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n";
  request += "Sec-WebSocket-Key: ";
  request += kUpgradeKey;
  request += "\r\n";
  request += extra_headers;
  request += "\r\n";
  return request;
}

}  // namespace tarnvale::websocket::testing
