/*
 * Builds path_not_found's message around the path: "a/b" gives "path 'a/b' does not exist".
 */
#include "protocol/codes.hpp"

namespace tarnvale::protocol {

PathError path_not_found(std::string_view path) {
  PathError error{"path_not_found", "path '"};
  error.message.append(path);
  error.message.append("' does not exist");
  return error;
}

}  // namespace tarnvale::protocol
