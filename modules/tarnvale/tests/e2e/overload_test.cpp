// The real binary under pressure: a client that floods requests, a storm of connections reset
// before they are accepted, a storm of resets with standard error stalled, and a process that
// runs out of descriptors, with open connections or with stalled handshakes. None of them ends
// the service or keeps it from serving the connections it has.
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "e2e/service_client.hpp"
#include "e2e/service_process.hpp"
#include "websocket/upgrade_request.hpp"

namespace tarnvale::e2e {
namespace {

using namespace std::chrono_literals;
using std::chrono::steady_clock;

bool is_update(const std::string& message) { return message.find(R"("type":"DataUpdate")") != std::string::npos; }

bool answers_get_value(ServiceClient& client) {
  return client.send_text(request("GetValue", "system.uptime")) &&
         client.next_reply().find(R"("type":"GetValueResponse")") != std::string::npos;
}

TEST(OverloadTest, FloodingClientStillGetsAnUpdateEverySecond) {
  RunningService service;
  ServiceClient client;
  ASSERT_TRUE(client.open());
  ASSERT_TRUE(client.send_text(request("SubscribeValue", "system.uptime")));
  ASSERT_NE(client.next_reply().find(R"("type":"SubscribeValueResponse")"), std::string::npos);

  // Keeps a window of requests in flight, so the service always has one to read.
  constexpr int kInFlight = 32;
  const std::string get = request("GetValue", "system.cpu.all");
  for (int i = 0; i < kInFlight; ++i) ASSERT_TRUE(client.send_text(get));
  std::vector<steady_clock::time_point> updates{steady_clock::now()};
  int replies = 0;
  for (const auto end = steady_clock::now() + 3500ms; steady_clock::now() < end;) {
    const std::string got = client.next(2s);
    if (is_update(got)) {
      updates.push_back(steady_clock::now());
      continue;
    }
    ASSERT_NE(got.find(R"("type":"GetValueResponse")"), std::string::npos) << got;
    ++replies;
    ASSERT_TRUE(client.send_text(get));
  }
  EXPECT_GE(updates.size(), 4u);
  for (std::size_t i = 1; i < updates.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_LT(updates[i] - updates[i - 1], 1500ms);
  }
  EXPECT_GT(replies, 1000);
  EXPECT_EQ(service.process.stderr_text(), "");
}

TEST(OverloadTest, ResetsBeforeAcceptLeaveTheServiceServing) {
  RunningService service;
  // While the process is stopped the kernel completes the connections into the backlog; each is
  // reset there (SO_LINGER 0) before the service can accept it.
  ASSERT_EQ(::kill(service.process.pid(), SIGSTOP), 0);
  std::vector<int> sockets;
  for (int i = 0; i < 100; ++i) {
    if (const int fd = connect_tcp(); fd >= 0) sockets.push_back(fd);
  }
  const linger reset{1, 0};
  for (const int fd : sockets) {
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(fd);
  }
  ASSERT_EQ(::kill(service.process.pid(), SIGCONT), 0);
  EXPECT_EQ(sockets.size(), 100u);

  ServiceClient client;
  ASSERT_TRUE(client.open());
  EXPECT_TRUE(answers_get_value(client));
  EXPECT_TRUE(service.process.running());
  // At most a failure line per reset connection; nothing that ends the service.
  std::istringstream lines(service.process.stderr_text(300ms));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.rfind("WebSocket connection from 127.0.0.1:", 0), 0u) << line;
  }
}

// Opens `count` connections that each finish the opening handshake and are then reset
// (SO_LINGER 0, no close frame), `batch` at a time.
void handshake_and_reset(int count, int batch) {
  const std::string upgrade = websocket::testing::upgrade_request();
  const linger reset{1, 0};
  for (int done = 0; done < count; done += batch) {
    std::vector<int> sockets;
    for (int i = 0; i < batch && done + i < count; ++i) {
      const int fd = connect_tcp();
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::send(fd, upgrade.data(), upgrade.size(), MSG_NOSIGNAL), static_cast<ssize_t>(upgrade.size()));
      sockets.push_back(fd);
    }
    for (const int fd : sockets) {
      std::string response;
      char chunk[512];
      while (response.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
        ASSERT_GT(n, 0);
        response.append(chunk, static_cast<std::size_t>(n));
      }
      ASSERT_EQ(response.rfind("HTTP/1.1 101 ", 0), 0u) << response;
      ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      ::close(fd);
    }
  }
}

// The number in `line` when it reads `before`, decimal digits, `after`.
std::optional<long> number_between(std::string_view line, std::string_view before, std::string_view after) {
  if (line.size() <= before.size() + after.size() || !line.starts_with(before) || !line.ends_with(after)) {
    return std::nullopt;
  }
  const std::string_view digits = line.substr(before.size(), line.size() - before.size() - after.size());
  long n = 0;
  if (digits.find_first_not_of("0123456789") != std::string_view::npos ||
      std::from_chars(digits.data(), digits.data() + digits.size(), n).ec != std::errc()) {
    return std::nullopt;
  }
  return n;
}

// Every reset connection is a failure line, written or counted. Standard error is a one-page
// pipe, full from the start and read only at the end: the service must neither wait on it
// nor lose a line without a count. A line dropped from the queue is counted as one line,
// though a summary stands for more failures.
TEST(OverloadTest, StalledStandardErrorAndResetStormLeaveTheServiceServing) {
  RunningService service({}, service_binary(), StderrPipe{.size = 4096, .full = true});
  constexpr int kResets = 2000;

  std::atomic<bool> done = false;
  bool answered_all = false;
  std::vector<steady_clock::duration> round_trips;
  std::thread healthy([&] {
    ServiceClient client;
    if (!client.open()) return;
    while (!done) {
      const auto sent = steady_clock::now();
      if (!answers_get_value(client)) return;
      round_trips.push_back(steady_clock::now() - sent);
      std::this_thread::sleep_for(10ms);
    }
    // Closed with a close frame: a failure line of its own would spoil the count.
    answered_all = client.close(1000, "") && client.next() == "close 1000 ";
  });
  handshake_and_reset(kResets, 100);
  std::this_thread::sleep_for(200ms);
  done = true;
  healthy.join();
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_TRUE(answered_all);
  ASSERT_GT(round_trips.size(), 1u);
  EXPECT_LT(*std::max_element(round_trips.begin(), round_trips.end()), 1s);
  EXPECT_TRUE(service.process.running());

  // The summaries come once their second is over; the queue then drains as the pipe is read.
  std::istringstream lines(service.process.stderr_text(3s));
  int written = 0;
  int summaries = 0;
  long counted = 0;
  long dropped_lines = 0;
  for (std::string line; std::getline(lines, line);) {
    if (line.empty()) continue;  // the pipe's filling
    if (line.starts_with("WebSocket connection from 127.0.0.1:")) {
      ++written;
    } else if (const auto more = number_between(line, "WebSocket connection failures: ",
                                                " more in the last second, not written")) {
      ++summaries;
      counted += *more;
    } else if (const auto lost = number_between(line, "standard error fell behind: ", " lines not written")) {
      dropped_lines += *lost;
    } else {
      ADD_FAILURE() << line;
    }
  }
  EXPECT_GE(summaries, 1);
  EXPECT_LT(written, 200);
  EXPECT_LE(written + counted + dropped_lines, kResets);
  if (dropped_lines == 0) {
    EXPECT_EQ(written + counted, kResets);
  }
}

TEST(OverloadTest, DescriptorShortagePausesAcceptingWhileConnectionsAreServed) {
  const auto binary = unsanitized_binary();
  if (!binary) GTEST_SKIP() << "a sanitizer build runs this on the binary named by TARNVALE_RELEASE_BINARY";
  RunningService service({"prlimit", "--nofile=64:64"}, *binary);
  // Connections are opened until one is not accepted: the service has no descriptor left.
  std::vector<std::unique_ptr<ServiceClient>> clients;
  std::unique_ptr<ServiceClient> waiting;
  for (int i = 0; i < 100 && !waiting; ++i) {
    auto client = std::make_unique<ServiceClient>();
    if (client->open(i == 0 ? 5000ms : 500ms)) {
      clients.push_back(std::move(client));
    } else {
      waiting = std::move(client);
    }
  }
  ASSERT_TRUE(waiting);
  ASSERT_GT(clients.size(), 20u);
  EXPECT_EQ(service.process.stderr_line(2s), "accepting connections paused: No file descriptors available (os error 24)");

  // The connections it has are served meanwhile.
  EXPECT_TRUE(answers_get_value(*clients.front()));
  EXPECT_TRUE(answers_get_value(*clients.back()));

  // Churn at the limit: each round ends a connection, lets the waiting one in and brings a new
  // one that finds no descriptor. It is all one pause: no further pause line.
  for (int i = 0; i < 20; ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(clients.front()->close(1000, ""));
    EXPECT_EQ(clients.front()->next(), "close 1000 ");
    clients.erase(clients.begin());
    ASSERT_TRUE(waiting->open(3s));
    clients.push_back(std::move(waiting));
    waiting = std::make_unique<ServiceClient>();
  }

  // Two connections end: the waiting one is accepted once the back-off has passed.
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(clients.back()->close(1000, ""));
    EXPECT_EQ(clients.back()->next(), "close 1000 ");
    clients.pop_back();
  }
  ASSERT_TRUE(waiting->open(3s));
  EXPECT_TRUE(answers_get_value(*waiting));
  // A second after the last failed accept, accepting having worked since, the pause is over.
  EXPECT_THAT(service.process.stderr_line(3s).value_or("none"),
              testing::MatchesRegex("accepting connections resumed: [1-9][0-9]* accepts failed while paused"));
  EXPECT_TRUE(service.process.running());
  EXPECT_EQ(service.process.stderr_text(), "");
}

// The descriptors below `limit` that process `pid` has open: the ones that count against a
// limit of descriptors (one it inherited above it does not).
int open_descriptors(pid_t pid, int limit) {
  int open = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    if (std::stoi(entry.path().filename().string()) < limit) ++open;
  }
  return open;
}

// Whether the service has ended its side of `fd` (the stream's end or a reset), without waiting.
bool ended_by_service(int fd) {
  char byte;
  const ssize_t n = ::recv(fd, &byte, 1, MSG_DONTWAIT);
  return n == 0 || (n < 0 && errno != EAGAIN);
}

unsigned short local_port(int fd) {
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

TEST(OverloadTest, StalledHandshakesAtTheDescriptorLimitMakeRoomForNewClients) {
  const auto binary = unsanitized_binary();
  if (!binary) GTEST_SKIP() << "a sanitizer build runs this on the binary named by TARNVALE_RELEASE_BINARY";
  constexpr int kLimit = 64;
  RunningService service({"prlimit", "--nofile=64:64"}, *binary);
  const pid_t pid = service.process.pid();

  // Open connections first: older than every handshake, and still never ended for one.
  std::vector<std::unique_ptr<ServiceClient>> clients;
  for (int i = 0; i < 3; ++i) {
    clients.push_back(std::make_unique<ServiceClient>());
    ASSERT_TRUE(clients.back()->open());
  }
  // Then the first 16 bytes of a handshake on each further connection, one at a time once the
  // service has taken the one before, until it has no descriptor left.
  std::vector<int> stalled;
  for (int used = open_descriptors(pid, kLimit); used < kLimit;) {
    const int fd = connect_tcp();
    ASSERT_GE(fd, 0);
    stalled.push_back(fd);
    ASSERT_EQ(::send(fd, "GET / HTTP/1.1\r\n", 16, MSG_NOSIGNAL), 16);
    const auto deadline = steady_clock::now() + 2s;
    while (open_descriptors(pid, kLimit) == used && steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    ASSERT_GT(open_descriptors(pid, kLimit), used);
    used = open_descriptors(pid, kLimit);
  }
  ASSERT_GT(stalled.size(), 20u);

  // Once the handshakes are past their grace of a second, each new client takes the
  // descriptor of the oldest.
  std::this_thread::sleep_for(1100ms);
  constexpr std::size_t kNewClients = 3;
  for (std::size_t i = 0; i < kNewClients; ++i) {
    SCOPED_TRACE(i);
    clients.push_back(std::make_unique<ServiceClient>());
    ASSERT_TRUE(clients.back()->open(2s));
  }
  for (const auto& client : clients) EXPECT_TRUE(answers_get_value(*client));

  std::string ended_lines;
  for (std::size_t i = 0; i < stalled.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ended_by_service(stalled[i]), i < kNewClients);
    if (i < kNewClients) {
      ended_lines += "WebSocket connection from 127.0.0.1:" + std::to_string(local_port(stalled[i])) +
                     " failed: WebSocket protocol error: Handshake not finished: its descriptor was needed for a "
                     "new connection\n";
    }
  }
  // Besides the ended handshakes' lines, at most the pause and resume lines: accepting
  // failed while every handshake was younger than its grace, if filling took less.
  std::istringstream lines(service.process.stderr_text(300ms));
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (!line.starts_with("accepting connections paused: ") && !line.starts_with("accepting connections resumed: ")) {
      text += line + "\n";
    }
  }
  EXPECT_EQ(text, ended_lines);
  EXPECT_TRUE(service.process.running());
  for (const int fd : stalled) ::close(fd);
}

}  // namespace
}  // namespace tarnvale::e2e
