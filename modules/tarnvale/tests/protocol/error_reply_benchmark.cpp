// Building the error reply that quotes a request's string body, for bodies of a few MiB that
// grow differently in the reply: plain letters, quotes, U+0085 and DEL. Decoding, sizing and
// writing in place, as the service does; bytes/s counts the reply's bytes.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "protocol/outgoing.hpp"
#include "protocol/request.hpp"

namespace tarnvale::protocol {
namespace {

constexpr std::size_t kBody = 4 << 20;

// {"uuid":…,"type":"GetValue","body":"<body>"}, the body `kBody` bytes of `unit` repeated.
std::string request_with_body(std::string_view unit) {
  std::string text = R"({"uuid":"6f1c2a9e-3b7d-4e21-9c55-0a8d7e3f4b12","type":"GetValue","body":")";
  while (text.size() < kBody) text.append(unit);
  text += R"("})";
  return text;
}

void BM_QuotingErrorReply(benchmark::State& state, std::string_view unit) {
  const std::string text = request_with_body(unit);
  std::vector<char> out;
  std::size_t size = 0;
  for (auto _ : state) {
    const auto decoded = decode_request(text);
    const auto& error = decoded.error();
    const ErrorReply reply(*error.uuid, error.code, error.message);
    size = reply.size();
    if (out.size() < size) out.resize(size);
    reply.write({out.data(), size});
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
  state.counters["growth"] = static_cast<double>(size) / static_cast<double>(text.size());
}

BENCHMARK_CAPTURE(BM_QuotingErrorReply, letters, "a");
BENCHMARK_CAPTURE(BM_QuotingErrorReply, quotes, R"(\")");
BENCHMARK_CAPTURE(BM_QuotingErrorReply, u0085, "\u0085");
BENCHMARK_CAPTURE(BM_QuotingErrorReply, del, "\x7f");

}  // namespace
}  // namespace tarnvale::protocol
