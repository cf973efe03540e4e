#include "platform/error_log.hpp"

#include <cerrno>
#include <chrono>
#include <stdexcept>
#include <string>

#include <boost/asio/error.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/console.hpp"
#include "platform/detail/line_limits.hpp"
#include "platform/detail/line_queue.hpp"
#include "platform/detail/stderr_sink.hpp"

namespace tarnvale::platform {

namespace asio = boost::asio;

struct ErrorLog::State {
  using Clock = LineLimits::Clock;

  explicit State(const asio::any_io_executor& executor) : sink(executor), summary_timer(executor) {}

  // Writes what standard error takes now, and waits for room for the rest.
  void pump() {
    if (waiting) return;
    while (!queue.empty()) {
      auto written = sink.write_some(queue.front(StderrSink::kChunk));
      if (written) {
        queue.written(*written);
        continue;
      }
      if (written.error() == EINTR) continue;
      if (written.error() != EAGAIN) {
        queue.discard();
        return;
      }
      sink.wait_ready([this](const boost::system::error_code& ec) {
        if (ec == asio::error::operation_aborted) return;  // the log is gone
        waiting = false;
        if (ec) {
          queue.discard();
          return;
        }
        pump();
      });
      // Only once the wait is set: a wait that could not be set leaves the next line to try.
      waiting = true;
      return;
    }
  }

  // Summarizes every second with lines left out that has ended by `now`, then sets the timer
  // for the next summary due.
  void summarize_ended(Clock::time_point now) {
    limits.summarize_ended(now, queue);
    pump();
    summary_due = Clock::time_point::max();
    if (const auto due = limits.summary_due()) schedule(*due);
  }

  // Makes sure the timer goes off by `due`.
  void schedule(Clock::time_point due) {
    if (due >= summary_due) return;
    summary_timer.expires_at(due);
    summary_timer.async_wait([this](const boost::system::error_code& ec) {
      if (ec) return;  // superseded by an earlier due time, or the log is gone
      summarize_ended(Clock::now());
    });
    summary_due = due;
  }

  StderrSink sink;
  LineQueue queue{kQueueBytes};
  LineLimits limits;
  asio::steady_timer summary_timer;
  Clock::time_point summary_due = Clock::time_point::max();
  bool waiting = false;
};

ErrorLog* ErrorLog::open_ = nullptr;

ErrorLog::ErrorLog(const asio::any_io_executor& executor) {
  if (open_ != nullptr) throw std::logic_error("an error log is open already");
  state_ = std::make_unique<State>(executor);
  open_ = this;
}

ErrorLog::~ErrorLog() {
  State& s = *state_;
  s.limits.summarize_all(s.queue);
  s.queue.report_dropped();
  while (!s.queue.empty()) {
    const std::string_view chunk = s.queue.front(StderrSink::kChunk);
    if (!s.sink.write_all(chunk)) {
      s.queue.discard();
      break;
    }
    s.queue.written(chunk.size());
  }
  open_ = nullptr;
}

void ErrorLog::write(LineKind kind, std::initializer_list<std::string_view> pieces) {
  State& s = *state_;
  if (!s.limits.admit(kind, State::Clock::now(), s.queue)) {
    s.schedule(*s.limits.summary_due());
    s.pump();
    return;
  }
  s.queue.push(pieces);
  s.pump();
}

void write_error_line(LineKind kind, std::initializer_list<std::string_view> pieces) noexcept {
  if (ErrorLog* log = ErrorLog::open_) {
    try {
      log->write(kind, pieces);
    } catch (...) {
      // Out of memory for the line or its wait: it is lost, and counted.
      log->state_->queue.count_lost(1);
    }
    return;
  }
  try {
    std::string line;
    for (const std::string_view piece : pieces) line.append(piece);
    line.push_back('\n');
    // Nothing is left to tell of a line that cannot be written.
    (void)write_stderr(line);
  } catch (...) {
  }
}

}  // namespace tarnvale::platform
