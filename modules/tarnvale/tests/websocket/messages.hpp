// Messages made by hand for the tests, and message payloads shown as text when a check fails.
#pragma once

#include <ostream>
#include <string_view>

#include <gtest/gtest.h>

#include "websocket/core/event.hpp"
#include "websocket/core/message_buffer.hpp"

namespace tarnvale::websocket {

// How GoogleTest prints a payload (found by argument-dependent lookup).
inline void PrintTo(const MessageBuffer& buffer, std::ostream* os) { *os << ::testing::PrintToString(buffer.view()); }

namespace testing {

inline Text text_message(std::string_view payload) { return Text{MessageBuffer(payload)}; }
inline Binary binary_message(std::string_view payload) { return Binary{MessageBuffer(payload)}; }

}  // namespace testing

}  // namespace tarnvale::websocket
