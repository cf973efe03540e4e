/*
 * Writes the two lines that bracket a pause of accepting, both under the same line kind; the
 * paused line shows the error for the failed accept's errno.
 */
#include "server/detail/accept_pause.hpp"

#include <string>

#include "platform/error_log.hpp"
#include "platform/io_error.hpp"

namespace tarnvale::server {

void write_accept_paused_line(int code) {
  platform::write_error_line(platform::LineKind::accepting,
                             {"accepting connections paused: ", platform::IoError::from_code(code).display()});
}

void write_accept_resumed_line(std::uint64_t failures) {
  platform::write_error_line(platform::LineKind::accepting, {"accepting connections resumed: ",
                                                             std::to_string(failures), " accepts failed while paused"});
}

}  // namespace tarnvale::server
