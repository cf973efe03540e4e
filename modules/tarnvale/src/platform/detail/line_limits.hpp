// How the log limits each kind of line: the table of kinds, and the rate of each kind that is
// limited. It does no I/O: the caller gives the time (its clock, its timer) and the queue that
// the summaries of lines left out go into.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "platform/detail/line_queue.hpp"
#include "platform/detail/line_rate.hpp"
#include "platform/error_log.hpp"

namespace tarnvale::platform {

// What the log does with one kind of line.
struct KindRow {
  // Whether the kind is limited to ErrorLog::kLinesPerSecond lines a second, the rest counted.
  bool limited = false;
  // What the summary of the lines left out calls them:
  // "<subject>: <n> more in the last second, not written".
  std::string_view summary_subject;
};

// The table: one row per LineKind. A kind without a row does not build (-Wswitch is an error
// here), and a kind has one row only (a case label can't repeat).
#pragma GCC diagnostic push
#pragma GCC diagnostic error "-Wswitch"
constexpr std::optional<KindRow> kind_row(LineKind kind) {
  switch (kind) {
    case LineKind::connection_failure:
      return KindRow{true, "WebSocket connection failures"};
    case LineKind::refresh_failure:
      return KindRow{true, "system metrics refresh failures"};
    case LineKind::internal_fault:
      return KindRow{true, "internal faults"};
    case LineKind::accepting:
      // Its writer writes at most one paused and one resumed line per pause.
      return KindRow{false, {}};
  }
  return std::nullopt;  // not a LineKind
}
#pragma GCC diagnostic pop

// How many kinds there are: they are numbered from 0 on, without gaps.
inline constexpr std::size_t kLineKinds = [] {
  std::size_t n = 0;
  while (kind_row(static_cast<LineKind>(n))) ++n;
  return n;
}();

class LineLimits {
 public:
  using Clock = LineRate::Clock;

  LineLimits();

  // Whether a line of `kind` at `now` is written. When a second of that kind with lines left
  // out has ended by `now`, its summary goes into `queue` first: a summary comes before the
  // next line of its kind.
  bool admit(LineKind kind, Clock::time_point now, LineQueue& queue);

  // Queues the summary of every second with lines left out that has ended by `now`.
  void summarize_ended(Clock::time_point now, LineQueue& queue);

  // When the next summary is due: the earliest end of a second with lines left out.
  std::optional<Clock::time_point> summary_due() const;

  // Queues the counts of lines left out so far, whatever the second: for the process end.
  void summarize_all(LineQueue& queue);

 private:
  // The rates of all kinds, at their index; those of kinds that are not limited stay unused.
  std::array<LineRate, kLineKinds> rates_;
};

}  // namespace tarnvale::platform
