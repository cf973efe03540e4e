/*
 * Runs the service binary as a child process with its standard output and error on pipes, and
 * reads those pipes with deadlines into per-pipe buffers from which whole lines are cut. Both
 * pipes are close-on-exec; the child receives them only through the dup2 actions onto descriptors
 * 1 and 2, and the parent closes its write ends so that reads see EOF once the child exits. The
 * exit status is cached in status_ after reaping, so wait_exit and running can be called
 * repeatedly. The destructor kills and reaps a child that is still running before closing the
 * pipes.
 */
#include "e2e/service_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace tarnvale::e2e {

// TARNVALE_BINARY_DIR is supplied by the build.
std::string service_binary() { return std::string(TARNVALE_BINARY_DIR) + "/modules/tarnvale/tarnvale"; }

#if defined(__SANITIZE_ADDRESS__)
// Detects AddressSanitizer through the GCC macro or Clang's __has_feature.
#define TARNVALE_E2E_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TARNVALE_E2E_SANITIZED 1
#endif
#endif

std::optional<std::string> unsanitized_binary() {
#if defined(TARNVALE_E2E_SANITIZED)
  const char* release = std::getenv("TARNVALE_RELEASE_BINARY");
  if (release == nullptr || *release == '\0') return std::nullopt;
  return std::string(release);
#else
  return service_binary();
#endif
}

std::optional<std::string> static_binary() {
#if defined(TARNVALE_E2E_SANITIZED)
  return unsanitized_binary();
#elif defined(TARNVALE_STATIC_BINARY)
  return std::string(TARNVALE_STATIC_BINARY);
#else
  return std::nullopt;
#endif
}

namespace {

// Throws when resizing fails. The fill loop stops at the first failed write, which on a full
// non-blocking pipe is EAGAIN. The flags are restored because they belong to the open file
// description that the child inherits.
void shape_stderr_pipe(int write_end, StderrPipe shape) {
  if (shape.size > 0 && fcntl(write_end, F_SETPIPE_SZ, shape.size) < 0) throw std::runtime_error("F_SETPIPE_SZ failed");
  if (!shape.full) return;
  // Filled without blocking, then made blocking again: the service inherits the flags.
  const int flags = fcntl(write_end, F_GETFL);
  fcntl(write_end, F_SETFL, flags | O_NONBLOCK);
  const std::string newlines(4096, '\n');
  while (write(write_end, newlines.data(), newlines.size()) > 0) {
  }
  fcntl(write_end, F_SETFL, flags);
}

}  // namespace

// argv[0] is the first prefix element, or the binary itself when there is no prefix, and
// posix_spawnp resolves it through PATH. started_ is taken just before the spawn.
ServiceProcess::ServiceProcess(std::vector<std::string> prefix, std::string binary, StderrPipe stderr_pipe) {
  int out[2];
  int err[2];
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
  shape_stderr_pipe(err[1], stderr_pipe);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  std::vector<std::string> args = std::move(prefix);
  args.push_back(std::move(binary));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  started_ = std::chrono::steady_clock::now();
  // posix_spawnp reports failure through its return value, not errno.
  const int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  close(err[1]);
  if (rc != 0) throw std::runtime_error("posix_spawn failed");
  out_.fd = out[0];
  err_.fd = err[0];
}

ServiceProcess::~ServiceProcess() {
  if (running()) {
    kill(pid_, SIGKILL);
    wait_exit(std::chrono::milliseconds(5000));
  }
  close(out_.fd);
  close(err_.fd);
}

// Makes at most one read of up to 4096 bytes; a zero timeout only checks for data. A read of 0
// bytes or an error both mark the pipe as ended.
void ServiceProcess::drain(Pipe& pipe, std::chrono::milliseconds timeout) {
  if (pipe.eof) return;
  pollfd p{pipe.fd, POLLIN, 0};
  if (::poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return;
  char buf[4096];
  const ssize_t n = read(pipe.fd, buf, sizeof buf);
  if (n <= 0) {
    pipe.eof = true;
    return;
  }
  pipe.buffer.append(buf, static_cast<std::size_t>(n));
}

// An unterminated tail stays in the buffer, and after EOF it is never returned as a line.
std::optional<std::string> ServiceProcess::line_from(Pipe& pipe, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto nl = pipe.buffer.find('\n');
    if (nl != std::string::npos) {
      std::string line = pipe.buffer.substr(0, nl);
      pipe.buffer.erase(0, nl + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (pipe.eof || left.count() <= 0) return std::nullopt;
    drain(pipe, left);
  }
}

std::optional<std::string> ServiceProcess::stdout_line(std::chrono::milliseconds timeout) {
  return line_from(out_, timeout);
}
std::optional<std::string> ServiceProcess::stderr_line(std::chrono::milliseconds timeout) {
  return line_from(err_, timeout);
}

// The do-while runs at least once, so with settle 0 there is one 10 ms drain and then one
// non-waiting drain. The buffer is returned without being consumed, so lines already taken by
// stderr_line are missing and repeated calls return the same text.
std::string ServiceProcess::stderr_text(std::chrono::milliseconds settle) {
  const auto deadline = std::chrono::steady_clock::now() + settle;
  do {
    drain(err_, std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline && !err_.eof);
  drain(err_, std::chrono::milliseconds(0));
  return err_.buffer;
}

// A death by signal is reported as 128 + signal number, e.g. SIGKILL gives 137; once reaped, the
// cached status is returned at once.
std::optional<int> ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!status_) {
    int status = 0;
    const pid_t r = waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return status_;
}

bool ServiceProcess::running() { return !wait_exit(std::chrono::milliseconds(0)).has_value(); }

// ADD_FAILURE records the failure without throwing, so the object is still constructed and the
// test goes on.
RunningService::RunningService(std::vector<std::string> prefix, std::string binary, StderrPipe stderr_pipe)
    : process(std::move(prefix), std::move(binary), stderr_pipe) {
  auto line = process.stdout_line(std::chrono::seconds(10));
  if (!line || *line != "tarnvale listening on ws://0.0.0.0:8083") {
    ADD_FAILURE() << "no start-up line; stderr: " << process.stderr_text();
  }
}

}  // namespace tarnvale::e2e
