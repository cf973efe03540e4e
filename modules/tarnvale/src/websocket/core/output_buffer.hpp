// Output for one connection's socket, written in place where it is sent from and let go as
// the socket takes it: no copy of it is made to keep what the socket did not take at once.
// Small output lives on the heap, in storage that the thread's buffers hand on to one
// another, so a steady flow of small messages allocates nothing; from 256 KiB it is mapped
// memory of its own, whose pages go back to the system as soon as the socket has taken them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tarnvale::websocket {

class OutputBuffer {
 public:
  // Sizes from which the buffer is mapped memory.
  static constexpr std::size_t kMappedFrom = 256 * 1024;

  OutputBuffer() = default;
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;
  OutputBuffer(OutputBuffer&& other) noexcept;
  OutputBuffer& operator=(OutputBuffer&& other) noexcept;
  ~OutputBuffer() { clear(); }

  // Lets go of what the buffer holds and makes it `size` bytes long, all unsent, for the
  // caller to write at the pointer returned (throws std::bad_alloc when there is no memory).
  char* fill(std::size_t size);
  // Lets go of what the buffer holds and takes `text` over, all but its first `sent` bytes
  // unsent: a message built elsewhere whose end the socket did not take.
  void adopt(std::string text, std::size_t sent);

  // What the socket has not taken yet.
  std::string_view unsent() const { return {data_ + begin_, end_ - begin_}; }
  bool empty() const { return begin_ == end_; }
  // The socket took the first `n` unsent bytes: whole pages of mapped memory before the new
  // front go back to the system, and everything once all is taken.
  void consume(std::size_t n);
  // The memory the buffer holds: what the heap gave it, or the mapped pages not given back.
  std::size_t held() const;
  // Lets go of everything; small storage is kept for the thread's next buffer.
  void clear();

 private:
  // Small output, or adopted text: on the heap.
  std::string small_;
  // Large output: the pages still mapped, [mapped_, mapped_ + mapped_size_).
  char* mapped_ = nullptr;
  std::size_t mapped_size_ = 0;
  char* data_ = nullptr;
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
};

}  // namespace tarnvale::websocket
