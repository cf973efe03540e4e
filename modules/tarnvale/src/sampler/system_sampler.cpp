/*
 * Runs the sampler loop on asio::steady_timer as a task of its own, cancelled through a signal
 * that the handle and the task's completion handler share; failed refreshes become error lines.
 */
#include "sampler/system_sampler.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>

#include "platform/error_log.hpp"
#include "platform/fault.hpp"
#include "sampler/detail/sampler_loop.hpp"

namespace tarnvale::sampler {

namespace asio = boost::asio;

void report_refresh_failure(const metrics::MetricsError& error) {
  platform::write_error_line(platform::LineKind::refresh_failure, {"system metrics refresh failed: ", error.display()});
}

asio::awaitable<void> run_system_sampler(std::unique_ptr<metrics::SystemMetricsSource> source,
                                         tree::DataStore store, std::chrono::nanoseconds period) {
  return run_sampler<asio::steady_timer>(std::move(source), std::move(store), period);
}

SamplerTask SamplerTask::spawn(const asio::any_io_executor& executor, asio::awaitable<void> sampler) {
  auto signal = std::make_shared<asio::cancellation_signal>();
  asio::co_spawn(executor, std::move(sampler),
                 asio::bind_cancellation_slot(signal->slot(), [signal](std::exception_ptr fault) {
                   if (fault) platform::report_fault("sampler", fault);
                 }));
  return SamplerTask(std::move(signal));
}

void SamplerTask::cancel() { signal_->emit(asio::cancellation_type::terminal); }

}  // namespace tarnvale::sampler
