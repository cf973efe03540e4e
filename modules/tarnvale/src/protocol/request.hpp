// Client requests: one decoded request, why a text was refused, and the decoder
// that turns the text of one client message into a request.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.hpp"
#include "protocol/codes.hpp"
#include "protocol/error_text.hpp"
#include "protocol/request_kind.hpp"
#include "protocol/system_path.hpp"

namespace tarnvale::protocol {

struct ClientRequest {
  // The "uuid" text exactly as received (after JSON unescaping), never re-formatted.
  std::string uuid;
  SystemPath path;
  RequestKind kind;

  friend bool operator==(const ClientRequest&, const ClientRequest&) = default;
};

struct RequestDecodeError {
  // kInvalidMessage, kUnsupportedMessageType or kInvalidPath.
  std::string_view code;
  // May quote the request text, which must outlive it.
  ErrorText message;
  // The request's "uuid" text when it had a usable one; only then can it be answered.
  std::optional<std::string> uuid;

  friend bool operator==(const RequestDecodeError&, const RequestDecodeError&) = default;
};

// Decodes one request: the JSON text, its "uuid", the envelope {"uuid","type","body"},
// the type and the body's path, refusing at the first step that fails.
Result<ClientRequest, RequestDecodeError> decode_request(std::string_view text);

}  // namespace tarnvale::protocol
