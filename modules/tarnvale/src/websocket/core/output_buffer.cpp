/*
 * Keeps unsent output as [begin_, end_) from data_, which points into small_ on the heap or into
 * mapped pages. fill() and adopt() clear the buffer before they start new output, and consume()
 * moves begin_ forward, unmapping whole pages behind it. Heap strings below kMappedFrom pass
 * through a per-thread spare: clear() parks a larger capacity there and fill() takes it back, so
 * repeated small outputs reuse one allocation.
 */
#include "websocket/core/output_buffer.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <new>
#include <utility>

namespace tarnvale::websocket {

namespace {

constexpr std::size_t kPage = 4096;

// The heap storage that the thread's buffers hand on to one another: the largest one let go.
std::string& spare() {
  thread_local std::string storage;
  return storage;
}

}  // namespace

OutputBuffer::OutputBuffer(OutputBuffer&& other) noexcept { *this = std::move(other); }

OutputBuffer& OutputBuffer::operator=(OutputBuffer&& other) noexcept {
  if (this == &other) return *this;
  clear();
  small_ = std::move(other.small_);
  mapped_ = std::exchange(other.mapped_, nullptr);
  mapped_size_ = std::exchange(other.mapped_size_, 0);
  // A short string moves its bytes, not a pointer to them.
  data_ = mapped_ != nullptr ? std::exchange(other.data_, nullptr) : small_.data();
  other.data_ = nullptr;
  begin_ = std::exchange(other.begin_, 0);
  end_ = std::exchange(other.end_, 0);
  return *this;
}

char* OutputBuffer::fill(std::size_t size) {
  clear();
  if (size < kMappedFrom) {
    // Takes the spare's storage; resize allocates only when size is beyond its capacity.
    small_ = std::move(spare());
    small_.resize(size);
    data_ = small_.data();
  } else {
    const std::size_t length = (size + kPage - 1) / kPage * kPage;
    void* p = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    mapped_ = static_cast<char*>(p);
    mapped_size_ = length;
    data_ = mapped_;
  }
  end_ = size;
  return data_;
}

void OutputBuffer::adopt(std::string text, std::size_t sent) {
  clear();
  // Everything already sent: the buffer stays empty and the text is dropped.
  if (sent >= text.size()) return;
  small_ = std::move(text);
  data_ = small_.data();
  begin_ = sent;
  end_ = small_.size();
}

void OutputBuffer::consume(std::size_t n) {
  begin_ += n;
  if (begin_ >= end_) {
    clear();
    return;
  }
  if (mapped_ == nullptr) return;
  // The front is rounded down to a page: with mapped_ on a page and begin_ 10000, 8192 bytes are
  // unmapped. data_ and begin_ stay as they are, since only bytes from the front on are read
  // again.
  const auto front = reinterpret_cast<std::uintptr_t>(data_ + begin_) / kPage * kPage;
  const std::size_t taken = front - reinterpret_cast<std::uintptr_t>(mapped_);
  // The front is still in the first mapped page: nothing goes back yet.
  if (taken == 0) return;
  ::munmap(mapped_, taken);
  mapped_ += taken;
  mapped_size_ -= taken;
}

std::size_t OutputBuffer::held() const {
  if (mapped_ != nullptr) return mapped_size_;
  // Heap capacity counts only while output is unsent.
  return empty() ? 0 : small_.capacity();
}

void OutputBuffer::clear() {
  if (mapped_ != nullptr) {
    ::munmap(mapped_, mapped_size_);
    mapped_ = nullptr;
    mapped_size_ = 0;
  }
  // Only a capacity larger than the spare's and below kMappedFrom is parked, so the spare keeps
  // the largest heap storage let go.
  if (small_.capacity() > spare().capacity() && small_.capacity() < kMappedFrom) {
    small_.clear();
    spare().swap(small_);
  }
  // Frees whatever small_ still holds, after the swap the spare's old storage.
  small_ = std::string();
  data_ = nullptr;
  begin_ = end_ = 0;
}

}  // namespace tarnvale::websocket
